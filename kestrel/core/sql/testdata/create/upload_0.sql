CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
pic_small="/UserFiles/Image/Image01/A-1_1s.jpg",
pic_big="/UserFiles/Image/Image01/A-1_1.jpg",
uid="A-1",
name="Чайник &quot;Ветер&quot;",
description="Стальной<br>1.5 л",
price="1250.50",
category="7",
baseinputvaluta=@currencyID,
items="3";
SET @productID := IF(ROW_COUNT() > 0, LAST_INSERT_ID(), NULL);
INSERT INTO `orvalis_foto` SET
parent=@productID,
name="/UserFiles/Image/Image01/A-1_1.jpg";
INSERT INTO `orvalis_foto` SET
parent=@productID,
name="/UserFiles/Image/Image01/A-1_2.jpg";
INSERT INTO `orvalis_products` SET
uid="B-2",
name="Кружка",
description="",
price="99",
category="7",
baseinputvaluta=@currencyID,
items="0";
update orvalis_products set enabled='0' where items<1;
update orvalis_products set enabled='1', sklad='0'  where items>0;
