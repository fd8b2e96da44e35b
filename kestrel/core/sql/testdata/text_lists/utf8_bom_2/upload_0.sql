CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
UPDATE `orvalis_products` SET
name="Имя &#10003;",
description="Описание",
content="Описание",
items="2",
price="15",
price2="2",
category="77"
where uid="V2";
UPDATE `orvalis_products` SET
name="Cp1251 ???",
description="??",
content="??",
items="3",
price="3",
price2="3",
category="77"
where uid="V3";
