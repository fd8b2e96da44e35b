SELECT @currencyID := id from `orvalis_valuta` where iso="USD";
UPDATE `orvalis_products` SET
price="0",
description="",
name="Цена словами",
baseinputvaluta=@currencyID
where uid="A9";
UPDATE `orvalis_products` SET
price="-1.5",
description="x",
name="Кавычки &quot;внутри&quot; имени",
baseinputvaluta=@currencyID
where uid="A10";
UPDATE `orvalis_products` SET
price="0",
description="Точка. и запятая.",
name="Запятая. в имени",
baseinputvaluta=@currencyID
where uid="A11";
UPDATE `orvalis_products` SET
price="1",
description="",
name="Табы по краям",
baseinputvaluta=@currencyID
where uid="A12";
