<div class="basket">@basket@</div>
