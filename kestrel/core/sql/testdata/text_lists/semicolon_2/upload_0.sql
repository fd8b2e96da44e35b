CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
UPDATE `orvalis_products` SET
name="Стол &quot;Дуб&quot;",
description="Описание &amp; &lt;b&gt;теги&lt;/b&gt; &apos;кавычки&apos;",
content="Описание &amp; &lt;b&gt;теги&lt;/b&gt; &apos;кавычки&apos;",
items="3",
price="1234.50",
price2="12",
category="77"
where uid="A1";
UPDATE `orvalis_products` SET
name=" Стул  с  пробелами ",
description="Описание, с &quot;кавычками&quot;. и точкой",
content="Описание, с &quot;кавычками&quot;. и точкой",
items="0",
price="700.25",
price2="7",
category="77"
where uid="  A2 ";
