SELECT @currencyID := id from `orvalis_valuta` where iso="USD";
INSERT INTO `orvalis_products` SET
uid="E-2",
category="1000002",
baseinputvaluta=@currencyID,
name="Абажур";
