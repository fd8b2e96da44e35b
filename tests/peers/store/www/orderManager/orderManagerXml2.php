<?php
// The order manager: "loadListOrder" and "loadIdOrder".
require dirname(__DIR__) . '/base-xml-manager/monitor_lib.php';
monitor_answer_orders();
