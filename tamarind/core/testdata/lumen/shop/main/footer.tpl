<div class="footer">Работает на Lumen @copyright@</div>
