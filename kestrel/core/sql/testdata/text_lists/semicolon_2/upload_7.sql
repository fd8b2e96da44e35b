UPDATE `orvalis_products` SET
name="Незакрытая кавычка,,1,1,1",
description="",
content="",
items="0",
category="77"
where uid="A17";
update orvalis_products set enabled='0' where items<1;
update orvalis_products set enabled='1', sklad='0'  where items>0;
