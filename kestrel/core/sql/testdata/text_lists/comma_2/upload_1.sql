UPDATE `orvalis_products` SET
name="",
description="",
content="",
items="0",
category="77"
where uid="B4";
UPDATE `orvalis_products` SET
name=" Èìÿ ",
description="   ",
content="   ",
items="4",
price="4",
price2="4",
category="77"
where uid="B˜5";
