UPDATE `orvalis_products` SET
name="€‰™№ символы",
description="«ёлки» и  ",
content="«ёлки» и  ",
items="3",
price="3",
price2="3",
category="77"
where uid="A15";
UPDATE `orvalis_products` SET
name="Пробел в цене",
description="",
content="",
items="6",
price="9999",
price2="8",
category="77"
where uid="A16";
