-- The unit of a product, as the monitor's order view and product card read it.
-- Loaded after schema.sql (files load in name order).
ALTER TABLE `orvalis_products` ADD COLUMN `ed_izm` varchar(16) NOT NULL default '';
