SELECT @currencyID := id from `orvalis_valuta` where iso="USD";
UPDATE `orvalis_products` SET
price="4",
description="   ",
name=" »м€ ",
baseinputvaluta=@currencyID
where uid="BШ5";
UPDATE `orvalis_products` SET
price="1200.5",
description="ќписание†",
name="»м€Ш",
baseinputvaluta=@currencyID
where uid="B6";
