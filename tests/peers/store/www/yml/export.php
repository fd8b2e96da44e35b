<?php
// The store's YML catalogue export, as the wizard reads it:
//   export.php/<name>?pas=<password>
// answers the catalogue catalogues/<name>.xml (Windows-1251 as stored) when the
// password matches catalogues/<name>.pas, and "login error!" otherwise. A
// catalogue without a .pas file is open to anyone. Tests put their catalogues
// into the folder under names of their own.
$name = trim($_SERVER['PATH_INFO'] ?? '', '/');
if (!preg_match('/^[A-Za-z0-9_-]{1,64}$/', $name)) {
    http_response_code(404);
    echo "Not found";
    return;
}
$dir = __DIR__ . '/catalogues/';
$catalogue = $dir . $name . '.xml';
if (!is_file($catalogue)) {
    http_response_code(404);
    echo "Not found";
    return;
}
$passFile = $dir . $name . '.pas';
if (is_file($passFile)) {
    $given = (string)($_GET['pas'] ?? '');
    if (!hash_equals(trim(file_get_contents($passFile)), $given)) {
        header('Content-Type: text/html; charset=windows-1251');
        echo "login error!";
        return;
    }
}
header('Content-Type: text/xml; charset=windows-1251');
readfile($catalogue);
