CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="USD";
UPDATE `orvalis_products` SET
price="0",
description="Описание",
name="Наименование",
baseinputvaluta=@currencyID
where uid="Артикул";
UPDATE `orvalis_products` SET
price="1234.50",
description="Описание &amp; &lt;b&gt;теги&lt;/b&gt; &apos;кавычки&apos;",
name="Стол &quot;Дуб&quot;",
baseinputvaluta=@currencyID
where uid="A1";
UPDATE `orvalis_products` SET
price="700.25",
description="Описание, с &quot;кавычками&quot;. и точкой",
name=" Стул  с  пробелами ",
baseinputvaluta=@currencyID
where uid="A2 ";
UPDATE `orvalis_products` SET
price="12345.6",
description="Описание с пробелом",
name="Имясбайтом",
baseinputvaluta=@currencyID
where uid="A3";
