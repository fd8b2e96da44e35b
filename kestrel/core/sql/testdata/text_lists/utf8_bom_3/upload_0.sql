CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="USD";
UPDATE `orvalis_products` SET
price="1",
description="Опис?",
name="Имя ?? плохие",
baseinputvaluta=@currencyID
where uid="V1";
UPDATE `orvalis_products` SET
price="15",
description="Описание",
name="Имя &#10003;",
baseinputvaluta=@currencyID
where uid="V2";
UPDATE `orvalis_products` SET
price="3",
description="??",
name="Cp1251 ???",
baseinputvaluta=@currencyID
where uid="V3";
UPDATE `orvalis_products` SET
price="4",
description="x",
name="Обрезанный символ",
baseinputvaluta=@currencyID
where uid="V??4";
