UPDATE `orvalis_products` SET
name="NBSP âíóòðè",
description="Ñ NBSP",
content="Ñ NBSP",
items="4",
price="1000",
price2="5",
category="77"
where uid="U4";
UPDATE `orvalis_products` SET
name="C1 ˜ è &#129;",
description="x,y",
content="x,y",
items="1",
price="1",
price2="1",
category="77"
where uid="U5";
