CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
UPDATE `orvalis_products` SET
name="Стул;с точкой с запятой",
description="desc",
content="desc",
items="1",
price="0",
price2="1",
category="77"
where uid="B2";
UPDATE `orvalis_products` SET
name="&apos;апостроф&apos;",
description="&lt;тег&gt;",
content="&lt;тег&gt;",
items="3",
price="0",
price2="3",
category="77"
where uid="B3";
