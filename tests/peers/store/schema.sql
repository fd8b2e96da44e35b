-- The test store's tables that the kit's SQL files fill and read, in Windows-1251.
-- Loaded into a fresh database (no database name here: the loader picks it).
-- orvalis_foto is created by the SQL files themselves.

CREATE TABLE IF NOT EXISTS `orvalis_valuta` (
  `id` int(11) NOT NULL auto_increment,
  `iso` varchar(8) NOT NULL default '',
  `name` varchar(64) NOT NULL default '',
  `kurs` decimal(12,4) NOT NULL default '1.0000',
  PRIMARY KEY (`id`),
  KEY `iso` (`iso`)
) ENGINE=MyISAM DEFAULT CHARSET=cp1251;

INSERT INTO `orvalis_valuta` (`id`, `iso`, `name`, `kurs`) VALUES
  (1, 'RUR', 'Rouble', 1.0000),
  (2, 'USD', 'US dollar', 90.0000),
  (3, 'EUR', 'Euro', 100.0000);

CREATE TABLE IF NOT EXISTS `orvalis_categories` (
  `id` int(11) NOT NULL auto_increment,
  `name` varchar(255) NOT NULL default '',
  `parent_to` int(11) NOT NULL default '0',
  `enabled` enum('0','1') NOT NULL default '1',
  PRIMARY KEY (`id`),
  KEY `parent_to` (`parent_to`)
) ENGINE=MyISAM DEFAULT CHARSET=cp1251;

CREATE TABLE IF NOT EXISTS `orvalis_products` (
  `id` int(11) NOT NULL auto_increment,
  `uid` varchar(255) NOT NULL default '',
  `name` varchar(255) NOT NULL default '',
  `description` text,
  `content` mediumtext,
  `price` double NOT NULL default '0',
  `price2` double NOT NULL default '0',
  `price3` double NOT NULL default '0',
  `price4` double NOT NULL default '0',
  `price5` double NOT NULL default '0',
  `items` int(11) NOT NULL default '0',
  `category` int(11) NOT NULL default '0',
  `pic_small` varchar(255) NOT NULL default '',
  `pic_big` varchar(255) NOT NULL default '',
  `baseinputvaluta` int(11) default NULL,
  `enabled` enum('0','1') NOT NULL default '1',
  `sklad` enum('0','1') NOT NULL default '0',
  PRIMARY KEY (`id`),
  KEY `uid` (`uid`),
  KEY `category` (`category`)
) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
