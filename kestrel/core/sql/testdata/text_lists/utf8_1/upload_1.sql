SELECT @currencyID := id from `orvalis_valuta` where iso="RUR";
INSERT INTO `orvalis_products` SET
uid="U4",
name="NBSP âíóòðè",
description="Ñ NBSP",
items="4",
price="1000",
baseinputvaluta=@currencyID,
category="5";
INSERT INTO `orvalis_products` SET
uid="U5",
name="C1 ˜ è &#129;",
description="x,y",
items="1",
price="1",
baseinputvaluta=@currencyID,
category="1";
INSERT INTO `orvalis_products` SET
uid="U6",
name="ASCII only",
description="plain \\ &quot;quoted&quot;",
items="5",
price="5.5",
baseinputvaluta=@currencyID,
category="1000002";
