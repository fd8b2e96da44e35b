SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="A 6",
name="Имя с решётками",
description=" ",
items="1",
price="75",
baseinputvaluta=@currencyID,
category="2";
INSERT INTO `orvalis_products` SET
uid="",
name="Без артикула",
description="",
items="0",
price="0",
baseinputvaluta=@currencyID,
category="1000002";
INSERT INTO `orvalis_products` SET
uid="A8",
name="Короткая строка",
description="",
items="0",
price="0",
baseinputvaluta=@currencyID,
category="1000002";
