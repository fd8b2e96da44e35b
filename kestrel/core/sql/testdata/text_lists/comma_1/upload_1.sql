SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="B4",
name="",
description="",
items="0",
price="0",
baseinputvaluta=@currencyID,
category="1000002";
INSERT INTO `orvalis_products` SET
uid="BШ5",
name=" »м€ ",
description="   ",
items="4",
price="4",
baseinputvaluta=@currencyID,
category="4";
INSERT INTO `orvalis_products` SET
uid="B6",
name="»м€Ш",
description="ќписание†",
items="7",
price="1200.5",
baseinputvaluta=@currencyID,
category="1000002";
update orvalis_products set sklad='1' where items<1;
update orvalis_products set sklad='0' where items>0;
