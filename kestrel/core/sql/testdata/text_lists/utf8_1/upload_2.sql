SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="U 7",
name="Иероглиф &#20013; и ё",
description="&#20013;",
items="0",
price="0",
baseinputvaluta=@currencyID,
category="1000002";
update orvalis_products set sklad='1' where items<1;
update orvalis_products set sklad='0' where items>0;
