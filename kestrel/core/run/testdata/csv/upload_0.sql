CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="A-1",
name="Чайник &quot;Ветер&quot;",
description="Стальной. 1.5 л",
items="3",
price="1250.50",
baseinputvaluta=@currencyID,
category="7";
INSERT INTO `orvalis_products` SET
uid="B-2",
name="Кружка &amp; блюдце",
description="&lt;b&gt;Фарфор&lt;/b&gt;",
items="0",
price="99",
baseinputvaluta=@currencyID,
category="5";
