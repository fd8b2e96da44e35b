CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="USD";
UPDATE `orvalis_products` SET
price="1500.75",
description="Описание &quot;в кавычках&quot;",
name="Стол, дубовый",
baseinputvaluta=@currencyID
where uid="B1";
UPDATE `orvalis_products` SET
price="0",
description="desc",
name="Стул;с точкой с запятой",
baseinputvaluta=@currencyID
where uid="B2";
UPDATE `orvalis_products` SET
price="0",
description="&lt;тег&gt;",
name="&apos;апостроф&apos;",
baseinputvaluta=@currencyID
where uid="B3";
UPDATE `orvalis_products` SET
description="",
name="",
baseinputvaluta=@currencyID
where uid="B4";
