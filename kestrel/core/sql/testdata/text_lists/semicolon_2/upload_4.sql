UPDATE `orvalis_products` SET
name="Кавычки &quot;внутри&quot; имени",
description="x",
content="x",
items="+2",
price="-1.5",
price2="15",
category="77"
where uid="A10";
UPDATE `orvalis_products` SET
name="Запятая. в имени",
description="Точка. и запятая.",
content="Точка. и запятая.",
items="1",
price="0",
price2="1",
category="77"
where uid="A11";
