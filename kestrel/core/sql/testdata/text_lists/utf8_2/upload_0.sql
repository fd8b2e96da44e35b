CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
UPDATE `orvalis_products` SET
name="Имя &amp; &lt;b&gt;",
description="Описание &#10003;",
content="Описание &#10003;",
items="2",
price="0",
price2="3",
category="77"
where uid="U2";
UPDATE `orvalis_products` SET
name="Имя",
description="Описание",
content="Описание",
items="3",
price="7",
price2="4",
category="77"
where uid="U?3";
