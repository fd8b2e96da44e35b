<?php
// Plain selects from the store's tables by their aliases.
require dirname(__DIR__) . '/monitor_lib.php';
monitor_answer_query('xml.php', [
    'table_name' => 'orvalis_categories',
    'table_name2' => 'orvalis_products',
    'table_name24' => 'orvalis_valuta',
]);
