UPDATE `orvalis_products` SET
name="Имясбайтом",
description="Описание с пробелом",
content="Описание с пробелом",
items="0",
price="12345.6",
price2="0",
category="77"
where uid="A3";
UPDATE `orvalis_products` SET
name="Имя",
description="",
content="",
items="0",
category="77"
where uid="A4";
