<ul>
  <li><a href="/">Главная</a></li>
  <li><a href="/shop/">Каталог</a></li>
</ul>
