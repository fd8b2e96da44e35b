CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="USD";
INSERT INTO `orvalis_products` SET
uid="X-1",
name="Стол &quot;Дуб&quot;",
items="2",
category="5",
baseinputvaluta=@currencyID,
price="1500.5";
INSERT INTO `orvalis_products` SET
uid="X-2",
name="Стул",
items="0",
category="5",
baseinputvaluta=@currencyID,
price="700.25";
INSERT INTO `orvalis_products` SET
uid="17",
name="Полка &amp; крюк",
items="5",
category="5",
baseinputvaluta=@currencyID,
price="0";
update orvalis_products set sklad='1' where items<1;
update orvalis_products set sklad='0' where items>0;
