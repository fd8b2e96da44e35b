UPDATE `orvalis_products` SET
name="Имясбайтом",
description="Описание с пробелом",
content="Описание с пробелом",
items="0",
price="12345.6",
price2="0",
price3="0",
category="77",
price5="0" where uid="A3";
UPDATE `orvalis_products` SET
name="Имя",
description="",
content="",
items="0",
price="0",
price2="0",
price3="0",
category="77",
price5="0" where uid="A4";
