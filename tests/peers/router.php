<?php
// Router of the test store's PHP server: the store engine's settings folder (it
// holds the database password) and the YML export's catalogues and passwords are
// never handed out; everything else is served as usual.
$path = strtolower(rawurldecode(parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH) ?? ''));
if (preg_match('#\.ini[/. ]*$#', $path) || preg_match('#(^|/)orvalis/+inc(/|$)#', $path) ||
    preg_match('#(^|/)yml/+catalogues(/|$)#', $path)) {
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
// Other files under that prefix are the web root's own (a product picture of the
// site a test names with the prefix); the fault applies to them too.
if (preg_match('#^/t/([a-z0-9_]{1,64})/([a-z0-9]{1,16})(/.*)$#', rawurldecode(parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH) ?? ''), $m)) {
    $root = realpath($_SERVER['DOCUMENT_ROOT']);
    $file = realpath($root . $m[3]);
    if ($m[2] === 'e404' || $file === false || strpos($file, $root . '/') !== 0 || !is_file($file) ||
        preg_match('#\.(php|ini)$#i', $file)) {
        http_response_code(404);
        echo "Not Found";
        return true;
    }
    $types = ['png' => 'image/png', 'jpg' => 'image/jpeg', 'jpeg' => 'image/jpeg', 'gif' => 'image/gif', 'bmp' => 'image/bmp'];
    $ext = strtolower(pathinfo($file, PATHINFO_EXTENSION));
    header('Content-Type: ' . ($types[$ext] ?? 'application/octet-stream'));
    readfile($file);
    return true;
}
return false;
