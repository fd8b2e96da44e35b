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
return false;
