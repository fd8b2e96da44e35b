UPDATE `orvalis_products` SET
name="Обратный \\ слэш",
description="Таб	внутри и ctrl\Zz",
content="Таб	внутри и ctrl\Zz",
items="2",
price="1.5",
price2="3",
category="77"
where uid="A5";
UPDATE `orvalis_products` SET
name="Имя с решётками",
description=" ",
content=" ",
items="1",
price="75",
price2="2",
category="77"
where uid="A 6";
