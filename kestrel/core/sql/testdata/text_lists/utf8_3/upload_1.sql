SELECT @currencyID := id from `orvalis_valuta` where iso="USD";
UPDATE `orvalis_products` SET
price="1",
description="x,y",
name="C1 Ш и &#129;",
baseinputvaluta=@currencyID
where uid="U5";
UPDATE `orvalis_products` SET
price="5.5",
description="plain \\ &quot;quoted&quot;",
name="ASCII only",
baseinputvaluta=@currencyID
where uid="U6";
UPDATE `orvalis_products` SET
price="0",
description="&#20013;",
name="»ероглиф &#20013; и Є",
baseinputvaluta=@currencyID
where uid="U 7";
