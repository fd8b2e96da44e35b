SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="A3",
name="Имясбайтом",
description="Описание с пробелом",
items="0",
price="12345.6",
baseinputvaluta=@currencyID,
category="1000002";
INSERT INTO `orvalis_products` SET
uid="A4",
name="Имя",
description="",
items="0",
price="0",
baseinputvaluta=@currencyID,
category="1000002";
INSERT INTO `orvalis_products` SET
uid="A5",
name="Обратный \\ слэш",
description="Таб	внутри и ctrl\Zz",
items="2",
price="1.5",
baseinputvaluta=@currencyID,
category="3";
