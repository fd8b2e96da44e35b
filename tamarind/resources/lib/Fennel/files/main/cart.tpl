<div class="fennel-cart">
  <h2>Корзина</h2>
  @cart@
  <a class="fennel-order" href="/shop/order/">Оформить заказ</a>
</div>
