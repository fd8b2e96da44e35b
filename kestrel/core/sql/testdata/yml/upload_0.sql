CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
pic_small="/UserFiles/Image/Image01/123s.jpg",
pic_big="/UserFiles/Image/Image01/123.jpg",
uid="123",
id="5000",
name="Ноутбук &quot;Лёгкий&quot;",
description="Вес 1.2 кг",
content="Вес 1.2 кг",
items="0",
price="45000.00",
price2="0",
price3="0",
price4="0",
price5="0",
baseinputvaluta=@currencyID,
category="12";
SET @productID := "5000";
INSERT INTO `orvalis_foto` SET
parent=@productID,
name="/UserFiles/Image/Image01/123.jpg";
INSERT INTO `orvalis_products` SET
pic_small="/UserFiles/Image/Image01/124s.jpg",
pic_big="/UserFiles/Image/Image01/124.jpg",
uid="124",
name="Мышь",
description="",
content="",
items="0",
price="500",
price2="0",
price3="0",
price4="0",
price5="0",
baseinputvaluta=@currencyID,
category="1000002";
SET @productID := IF(ROW_COUNT() > 0, LAST_INSERT_ID(), NULL);
INSERT INTO `orvalis_foto` SET
parent=@productID,
name="/UserFiles/Image/Image01/124.jpg";
