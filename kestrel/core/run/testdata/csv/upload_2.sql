SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="E-5",
name="Нож\\острый",
description="Кухонный",
items="1",
price="300",
baseinputvaluta=@currencyID,
category="12";
update orvalis_products set enabled='0' where items<1;
update orvalis_products set enabled='1', sklad='0'  where items>0;
