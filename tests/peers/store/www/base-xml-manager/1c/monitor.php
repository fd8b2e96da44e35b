<?php
// The monitor's statistics methods: "stat" (visits) and "panorel" (carts).
require dirname(__DIR__) . '/monitor_lib.php';
monitor_answer_query('monitor.php', ['stat' => 'orvalis_stat', 'panorel' => 'orvalis_panorel']);
