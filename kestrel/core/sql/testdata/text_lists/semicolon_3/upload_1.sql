SELECT @currencyID := id from `orvalis_valuta` where iso="USD";
UPDATE `orvalis_products` SET
description="",
name="Имя",
baseinputvaluta=@currencyID
where uid="A4";
UPDATE `orvalis_products` SET
price="1.5",
description="Таб	внутри и ctrl\Zz",
name="Обратный \\ слэш",
baseinputvaluta=@currencyID
where uid="A5";
UPDATE `orvalis_products` SET
price="75",
description=" ",
name="Имя с решётками",
baseinputvaluta=@currencyID
where uid="A 6";
UPDATE `orvalis_products` SET
description="",
name="Короткая строка",
baseinputvaluta=@currencyID
where uid="A8";
