<div class="cobalt-cart">
  <h2>Корзина</h2>
  @cart@
  <a class="cobalt-order" href="/shop/order/">Оформить заказ</a>
</div>
