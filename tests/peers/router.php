<?php
// Router of the test store's PHP server: the store engine's settings folder (it
// holds the database password) is never handed out; everything else is served
// as usual.
$path = strtolower(rawurldecode(parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH) ?? ''));
if (preg_match('#\.ini[/. ]*$#', $path) || preg_match('#(^|/)orvalis/+inc(/|$)#', $path)) {
    http_response_code(403);
    echo "Forbidden";
    return true;
}
// The monitor's endpoints asked under "/t/<database>/<fault>/": a test's own copy
// of the store and the fault it wants for this request (store/www/base-xml-manager/monitor_lib.php).
$monitorEndpoints = ['/base-xml-manager/1c/monitor.php', '/base-xml-manager/1c/xml.php',
                     '/ordermanager/ordermanagerxml2.php'];
if (preg_match('#^/t/([a-z0-9_]{1,64})/([a-z0-9]{1,16})(/.*)$#', $path, $m) && in_array($m[3], $monitorEndpoints, true)) {
    $GLOBALS['MONITOR_TEST'] = [$m[1], $m[2]];
    $file = $m[3] === '/ordermanager/ordermanagerxml2.php' ? '/orderManager/orderManagerXml2.php' : $m[3];
    require $_SERVER['DOCUMENT_ROOT'] . $file;
    return true;
}
return false;
