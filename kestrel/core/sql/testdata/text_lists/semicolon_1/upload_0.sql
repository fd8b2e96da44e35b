CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="Артикул",
name="Наименование",
description="Описание",
items="0",
price="0",
baseinputvaluta=@currencyID,
category="1000002";
INSERT INTO `orvalis_products` SET
uid="A1",
name="Стол &quot;Дуб&quot;",
description="Описание &amp; &lt;b&gt;теги&lt;/b&gt; &apos;кавычки&apos;",
items="3",
price="1234.50",
baseinputvaluta=@currencyID,
category="12";
INSERT INTO `orvalis_products` SET
uid="A2 ",
name=" Стул  с  пробелами ",
description="Описание, с &quot;кавычками&quot;. и точкой",
items="0",
price="700.25",
baseinputvaluta=@currencyID,
category="7";
