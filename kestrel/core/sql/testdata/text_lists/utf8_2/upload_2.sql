UPDATE `orvalis_products` SET
name="ASCII only",
description="plain \\ &quot;quoted&quot;",
content="plain \\ &quot;quoted&quot;",
items="5",
price="5.5",
price2="0",
category="77"
where uid="U6";
UPDATE `orvalis_products` SET
name="Иероглиф &#20013; и ё",
description="&#20013;",
content="&#20013;",
items="0",
price="0",
price2="0",
category="77"
where uid="U 7";
update orvalis_products set enabled='0' where items<1;
update orvalis_products set enabled='1', sklad='0'  where items>0;
