SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="A9",
name="Цена словами",
description="",
items="1e3",
price="0",
baseinputvaluta=@currencyID,
category="1000002";
INSERT INTO `orvalis_products` SET
uid="A10",
name="Кавычки &quot;внутри&quot; имени",
description="x",
items="+2",
price="-1.5",
baseinputvaluta=@currencyID,
category="  15";
INSERT INTO `orvalis_products` SET
uid="A11",
name="Запятая. в имени",
description="Точка. и запятая.",
items="1",
price="0",
baseinputvaluta=@currencyID,
category="1";
