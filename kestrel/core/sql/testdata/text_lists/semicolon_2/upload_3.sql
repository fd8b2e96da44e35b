UPDATE `orvalis_products` SET
name="Короткая строка",
description="",
content="",
items="0",
category="77"
where uid="A8";
UPDATE `orvalis_products` SET
name="Цена словами",
description="",
content="",
items="1e3",
price="0",
price2="0",
category="77"
where uid="A9";
