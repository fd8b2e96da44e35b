CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="USD";
UPDATE `orvalis_products` SET
price="1234.50",
description="Описание € и ё",
name="Галочка &#10003; и смайл &#128512;",
baseinputvaluta=@currencyID
where uid="U1";
UPDATE `orvalis_products` SET
price="0",
description="Описание &#10003;",
name="Имя &amp; &lt;b&gt;",
baseinputvaluta=@currencyID
where uid="U2";
UPDATE `orvalis_products` SET
price="7",
description="Описание",
name="Имя",
baseinputvaluta=@currencyID
where uid="U?3";
UPDATE `orvalis_products` SET
price="1000",
description="С NBSP",
name="NBSP внутри",
baseinputvaluta=@currencyID
where uid="U4";
