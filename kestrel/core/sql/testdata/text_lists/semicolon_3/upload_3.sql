SELECT @currencyID := id from `orvalis_valuta` where iso="USD";
UPDATE `orvalis_products` SET
price="2",
description="",
name="Точка с запятой в конце",
baseinputvaluta=@currencyID
where uid="A13";
UPDATE `orvalis_products` SET
price="3",
description="«ёлки» и  ",
name="€‰™№ символы",
baseinputvaluta=@currencyID
where uid="A15";
UPDATE `orvalis_products` SET
price="9999",
description="",
name="Пробел в цене",
baseinputvaluta=@currencyID
where uid="A16";
UPDATE `orvalis_products` SET
description="",
name="Незакрытая кавычка,,1,1,1",
baseinputvaluta=@currencyID
where uid="A17";
