UPDATE `orvalis_categories` SET
name="Обувь", 
parent_to="0" 
where id="3";
UPDATE `orvalis_categories` SET
name="Shoes. boots", 
parent_to="3" 
where id="12";
UPDATE `orvalis_categories` SET
name="Say \"hi\" \\ now", 
parent_to="0" 
where id="7";
