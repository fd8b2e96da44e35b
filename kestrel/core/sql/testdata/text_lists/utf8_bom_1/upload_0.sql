CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="V1",
name="Имя ?? плохие",
description="Опис?",
items="1",
price="1",
baseinputvaluta=@currencyID,
category="1";
INSERT INTO `orvalis_products` SET
uid="V2",
name="Имя &#10003;",
description="Описание",
items="2",
price="15",
baseinputvaluta=@currencyID,
category="2";
INSERT INTO `orvalis_products` SET
uid="V3",
name="Cp1251 ???",
description="??",
items="3",
price="3",
baseinputvaluta=@currencyID,
category="3";
