-- The test store's tables that the monitor reads through the store's XML
-- endpoints: visits, carts, orders with their lines, and the accounts that may
-- ask. Windows-1251, loaded after schema.sql.

CREATE TABLE IF NOT EXISTS `orvalis_users` (
  `id` int(11) NOT NULL auto_increment,
  `login` varchar(64) NOT NULL default '',
  `password` varchar(64) NOT NULL default '',
  PRIMARY KEY (`id`),
  UNIQUE KEY `login` (`login`)
) ENGINE=MyISAM DEFAULT CHARSET=cp1251;

-- The store's own account for trying the monitor by hand.
INSERT INTO `orvalis_users` (`login`, `password`) VALUES ('demo', 'demo');

CREATE TABLE IF NOT EXISTS `orvalis_stat` (
  `id` int(11) NOT NULL auto_increment,
  `timestamp` int(11) NOT NULL default '0',
  `ip` varchar(64) NOT NULL default '',
  `referer` varchar(255) NOT NULL default '',
  `referer_host` varchar(255) NOT NULL default '',
  `user_agent` varchar(255) NOT NULL default '',
  PRIMARY KEY (`id`),
  KEY `timestamp` (`timestamp`)
) ENGINE=MyISAM DEFAULT CHARSET=cp1251;

CREATE TABLE IF NOT EXISTS `orvalis_panorel` (
  `num_row` int(11) NOT NULL auto_increment,
  `date` int(11) NOT NULL default '0',
  `ip` varchar(64) NOT NULL default '',
  `referal` varchar(255) NOT NULL default '',
  `user` varchar(255) NOT NULL default '',
  `id` int(11) NOT NULL default '0',
  `name` varchar(255) NOT NULL default '',
  `price` varchar(32) NOT NULL default '',
  `num` varchar(16) NOT NULL default '',
  `ed_izm` varchar(16) NOT NULL default '',
  PRIMARY KEY (`num_row`),
  KEY `date` (`date`)
) ENGINE=MyISAM DEFAULT CHARSET=cp1251;

CREATE TABLE IF NOT EXISTS `orvalis_orders` (
  `id` int(11) NOT NULL auto_increment,
  `uid` varchar(32) NOT NULL default '',
  `datas` int(11) NOT NULL default '0',
  `mail` varchar(255) NOT NULL default '',
  `name` varchar(255) NOT NULL default '',
  `org_name` varchar(255) NOT NULL default '',
  `tel_code` varchar(16) NOT NULL default '',
  `tel_name` varchar(32) NOT NULL default '',
  `adres` varchar(255) NOT NULL default '',
  `metod` varchar(64) NOT NULL default '',
  `discount` varchar(32) NOT NULL default '',
  `place` varchar(255) NOT NULL default '',
  `place_price` varchar(32) NOT NULL default '',
  `summa` varchar(32) NOT NULL default '',
  `status` int(11) NOT NULL default '0',
  PRIMARY KEY (`id`)
) ENGINE=MyISAM DEFAULT CHARSET=cp1251;

CREATE TABLE IF NOT EXISTS `orvalis_order_lines` (
  `line_id` int(11) NOT NULL auto_increment,
  `order_id` int(11) NOT NULL default '0',
  `id` int(11) NOT NULL default '0',
  `num` varchar(16) NOT NULL default '',
  `price` varchar(32) NOT NULL default '',
  PRIMARY KEY (`line_id`),
  KEY `order_id` (`order_id`)
) ENGINE=MyISAM DEFAULT CHARSET=cp1251;
