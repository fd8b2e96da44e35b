SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="A12",
name="Табы по краям",
description="",
items="1",
price="1",
baseinputvaluta=@currencyID,
category="1";
INSERT INTO `orvalis_products` SET
uid="A13",
name="Точка с запятой в конце",
description="",
items="2",
price="2",
baseinputvaluta=@currencyID,
category="2";
INSERT INTO `orvalis_products` SET
uid="",
name="",
description="",
items="0",
price="0",
baseinputvaluta=@currencyID,
category="1000002";
