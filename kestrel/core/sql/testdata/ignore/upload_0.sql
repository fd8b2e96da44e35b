CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
UPDATE `orvalis_products` SET
name="Стол",
price="5000",
pic_small="/UserFiles/Image/Image01/C-1s.jpg",
pic_big="/UserFiles/Image/Image01/C-1.jpg",
category="1000002"
where uid="C-1";
SET @productID := NULL;
SELECT @productID := id from `orvalis_products` where uid="C-1";
INSERT INTO `orvalis_foto` SET
parent=@productID,
name="/UserFiles/Image/Image01/C-1.jpg";
UPDATE `orvalis_products` SET
name="Стул",
price="900",
category="1000002"
where uid="C-2";
