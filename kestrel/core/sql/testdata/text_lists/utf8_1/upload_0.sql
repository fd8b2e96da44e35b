CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="U1",
name="Галочка &#10003; и смайл &#128512;",
description="Описание € и ё",
items="1",
price="1234.50",
baseinputvaluta=@currencyID,
category="2";
INSERT INTO `orvalis_products` SET
uid="U2",
name="Имя &amp; &lt;b&gt;",
description="Описание &#10003;",
items="2",
price="0",
baseinputvaluta=@currencyID,
category="3";
INSERT INTO `orvalis_products` SET
uid="U?3",
name="Имя",
description="Описание",
items="3",
price="7",
baseinputvaluta=@currencyID,
category="4";
