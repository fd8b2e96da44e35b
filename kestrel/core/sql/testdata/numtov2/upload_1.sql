SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="D-3",
category="1000002",
baseinputvaluta=@currencyID,
name="Товар 3";
INSERT INTO `orvalis_products` SET
uid="D-4",
category="1000002",
baseinputvaluta=@currencyID,
name="Товар 4";
