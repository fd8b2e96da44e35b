<html>
<head>
  <title>@pageTitle@</title>
  <link rel="stylesheet" href="/css/style.css">
<script src="/js/fennel.js"></script></head>
<body>
  <div class="top"><ul class="fennel-menu">  <li><a href="/">Главная</a></li>  <li><a href="/shop/">Каталог</a></li></ul></div>
  <div class="basket">@cart@</div>
  <div class="content">@content@</div>
  @footer@
</body>
</html>
