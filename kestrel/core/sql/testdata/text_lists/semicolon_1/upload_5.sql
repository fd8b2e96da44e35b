SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="A15",
name="€‰™№ символы",
description="«ёлки» и  ",
items="3",
price="3",
baseinputvaluta=@currencyID,
category="3";
INSERT INTO `orvalis_products` SET
uid="A16",
name="Пробел в цене",
description="",
items="6",
price="9999",
baseinputvaluta=@currencyID,
category="1000002";
INSERT INTO `orvalis_products` SET
uid="A17",
name="Незакрытая кавычка,,1,1,1",
description="",
items="0",
price="0",
baseinputvaluta=@currencyID,
category="1000002";
update orvalis_products set sklad='1' where items<1;
update orvalis_products set sklad='0' where items>0;
