CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
UPDATE `orvalis_products` SET
pic_small="/UserFiles/Image/Image01/A-1_1s.jpg",
pic_big="/UserFiles/Image/Image01/A-1_1.jpg",
name="Чайник",
price="1300",
baseinputvaluta=@currencyID,
category="1000002" where uid="A-1";
SET @productID := NULL;
SELECT @productID := id from `orvalis_products` where uid="A-1";
DELETE from `orvalis_foto` where parent=@productID;
INSERT INTO `orvalis_foto` SET
parent=@productID,
name="/UserFiles/Image/Image01/A-1_1.jpg";
INSERT INTO `orvalis_foto` SET
parent=@productID,
name="/UserFiles/Image/Image01/A-1_2.jpg";
UPDATE `orvalis_products` SET
name="Кружка",
price="100",
baseinputvaluta=@currencyID,
category="12" where uid="B-2";
update orvalis_products set sklad='1' where items<1;
update orvalis_products set sklad='0' where items>0;
