UPDATE `orvalis_products` SET
name="Табы по краям",
description="",
content="",
items="1",
price="1",
price2="1",
category="77"
where uid="A12";
UPDATE `orvalis_products` SET
name="Точка с запятой в конце",
description="",
content="",
items="2",
price="2",
price2="2",
category="77"
where uid="A13";
