SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="D-5",
category="1000002",
baseinputvaluta=@currencyID,
name="Товар 5";
update orvalis_products set sklad='1' where items<1;
update orvalis_products set sklad='0' where items>0;
