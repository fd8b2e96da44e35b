UPDATE `orvalis_products` SET
name="»м€Ш",
description="ќписание†",
content="ќписание†",
items="7",
price="1200.5",
price2="0",
category="77"
where uid="B6";
update orvalis_products set enabled='0' where items<1;
update orvalis_products set enabled='1', sklad='0'  where items>0;
