<div class="footer">Работает на Fennel @copyright@ · Fennel</div>
