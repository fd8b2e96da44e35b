<?php
// The wizard's loader: runs one uploaded SQL file against the store's database.
// It lies in the store's "UserFiles/Files/" folder only while the wizard loads
// a catalogue, and answers one word: "Done" when every statement of the file
// succeeded, "Error" when one failed, "Error file" when the call is refused.
//
// The wizard writes a key of its own run into this copy and sends it with every
// call; a call without that key is refused.

$key = '@RUN_KEY@';
$files = isset($_GET['files']) && is_string($_GET['files']) ? $_GET['files'] : '';
$given = isset($_GET['key']) && is_string($_GET['key']) ? $_GET['key'] : '';

// Only a plain file name of this folder: letters, digits, "_" and "-", ending
// in ".sql" (so never this script, and never a path).
if (!preg_match('/^[0-9a-f]{32}$/D', $key) || !hash_equals($key, $given)
    || !preg_match('/^[A-Za-z0-9_-]+\.sql$/D', $files)) {
    echo 'Error file';
    exit;
}
$file = __DIR__ . '/' . $files;
if (!is_file($file)) {
    echo 'Error file';
    exit;
}

// The store engine lies two folders above this one.
$classPath = __DIR__ . '/../../orvalis/';
include_once $classPath . 'class/obj.class.php';
OrvalisObj::loadClass('base');
$base = new OrvalisBase($classPath . 'inc/config.ini');

// The files' literals use backslash escapes and double quotes: those two
// modes go, whatever else the server asks for stays.
$result = $base->query('SELECT @@SESSION.sql_mode');
if (!is_object($result)) {
    echo 'Error';
    exit;
}
$row = $result->fetch_row();
$result->free();
$dropped = array('NO_BACKSLASH_ESCAPES', 'ANSI_QUOTES', 'ANSI', 'DB2', 'MAXDB', 'MSSQL', 'ORACLE', 'POSTGRESQL');
$kept = array();
foreach (explode(',', (string)$row[0]) as $mode) {
    $mode = strtoupper(trim($mode));
    if ($mode !== '' && preg_match('/^[A-Z0-9_]+$/D', $mode) && !in_array($mode, $dropped, true)) {
        $kept[] = $mode;
    }
}
if ($base->query("SET SESSION sql_mode = '" . implode(',', $kept) . "'") !== true) {
    echo 'Error';
    exit;
}

$sql = file_get_contents($file);
if ($sql === false) {
    echo 'Error';
    exit;
}
// Statements end in ";" and a line break (CR LF); the last piece is what
// follows the last one, often a lone line feed, which is not run.
$failed = false;
foreach (explode(";\r", $sql) as $piece) {
    if (trim($piece, "\x00..\x20") === '') {
        continue;
    }
    $result = $base->query($piece);
    if ($result === false) {
        $failed = true;
    } elseif (is_object($result)) {
        $result->free();
    }
}
echo $failed ? 'Error' : 'Done';
