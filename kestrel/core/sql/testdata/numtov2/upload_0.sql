CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="D-1",
category="1000002",
baseinputvaluta=@currencyID,
name="Товар 1";
INSERT INTO `orvalis_products` SET
uid="D-2",
category="1000002",
baseinputvaluta=@currencyID,
name="Товар 2";
