UPDATE `orvalis_products` SET
name="Обрезанный символ",
description="x",
content="x",
items="4",
price="4",
price2="4",
category="77"
where uid="V??4";
update orvalis_products set enabled='0' where items<1;
update orvalis_products set enabled='1', sklad='0'  where items>0;
