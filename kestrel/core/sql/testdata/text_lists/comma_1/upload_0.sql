CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="B1",
name="Стол, дубовый",
description="Описание &quot;в кавычках&quot;",
items="2",
price="1500.75",
baseinputvaluta=@currencyID,
category="5";
INSERT INTO `orvalis_products` SET
uid="B2",
name="Стул;с точкой с запятой",
description="desc",
items="1",
price="0",
baseinputvaluta=@currencyID,
category="1";
INSERT INTO `orvalis_products` SET
uid="B3",
name="&apos;апостроф&apos;",
description="&lt;тег&gt;",
items="3",
price="0",
baseinputvaluta=@currencyID,
category="3";
