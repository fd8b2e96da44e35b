INSERT INTO `orvalis_categories` SET
id="3", 
name="Обувь", 
parent_to="0";
INSERT INTO `orvalis_categories` SET
id="12", 
name="Shoes. boots", 
parent_to="3";
INSERT INTO `orvalis_categories` SET
id="7", 
name="Say \"hi\" \\ now", 
parent_to="0";
