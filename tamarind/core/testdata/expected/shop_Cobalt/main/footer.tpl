<div class="footer">Работает на Cobalt @copyright@ · Cobalt</div>
