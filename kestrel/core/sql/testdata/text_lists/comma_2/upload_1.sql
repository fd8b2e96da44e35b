UPDATE `orvalis_products` SET
name="",
description="",
content="",
items="0",
price="0",
price2="0",
price3="0",
category="77",
price5="0" where uid="B4";
UPDATE `orvalis_products` SET
name=" Èìÿ ",
description="   ",
content="   ",
items="4",
price="4",
price2="4",
price3="0",
category="77",
price5="0" where uid="B˜5";
