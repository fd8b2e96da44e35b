<html>
<head>
  <title>@pageTitle@</title>
  <link rel="stylesheet" href="/css/style.css">
</head>
<body>
  <div class="top">@topMenu@</div>
  <div class="basket">@basket@</div>
  <div class="content">@content@</div>
  @footer@
</body>
</html>
