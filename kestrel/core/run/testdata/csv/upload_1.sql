SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="C-3",
name="Ложка",
description="",
items="10",
price="12.5",
baseinputvaluta=@currencyID,
category="5";
INSERT INTO `orvalis_products` SET
uid="D-4",
name="Вилка &apos;Люкс&apos;",
description="Нержавейка",
items="2",
price="0",
baseinputvaluta=@currencyID,
category="7";
