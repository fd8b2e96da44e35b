SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="V??4",
name="Обрезанный символ",
description="x",
items="4",
price="4",
baseinputvaluta=@currencyID,
category="4";
update orvalis_products set sklad='1' where items<1;
update orvalis_products set sklad='0' where items>0;
