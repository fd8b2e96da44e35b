// Fennel: раскрытие меню каталога
document.addEventListener("DOMContentLoaded", function () {
  var items = document.querySelectorAll(".fennel-menu > li");
  for (var i = 0; i < items.length; i++) {
    items[i].addEventListener("click", function () { this.classList.toggle("open"); });
  }
});
