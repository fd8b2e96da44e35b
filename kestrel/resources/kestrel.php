<?php
// The wizard's loader: runs one uploaded SQL file against the store's database.
// Each run uploads it under a name of its own ("kestrel_" + 32 hexadecimal
// digits + ".php") into the store's "UserFiles/Files/" folder, calls it for
// each of its SQL files and deletes it at the end. It answers one word: "Done"
// when every statement of the file succeeded, "Error" when one failed, "Error
// file" when the call is refused.
//
// The wizard writes a key of its own run into this copy and sends it as the
// form field "key" of a POST, with the file's name as the field "files"; a call
// without that key is refused, and so is every call once this copy is older
// than a day (a run that was cut off left it behind), or while its time lies
// more than an hour ahead of the server's clock (such a copy would never grow
// old). Each SQL file is removed as soon as it has been read, so no call can
// run it twice.

// Whatever the store engine prints (a byte order mark, a notice) is dropped:
// the answer's first line is the loader's word.
$level = ob_get_level();
ob_start();

function loader_answer($word)
{
    global $level;
    while (ob_get_level() > $level) {
        ob_end_clean();
    }
    echo $word;
    // Nor what destructors print once the script ends.
    ob_start(function ($text) {
        return '';
    });
    exit;
}

$key = '@RUN_KEY@';
$files = isset($_POST['files']) && is_string($_POST['files']) ? $_POST['files'] : '';
$given = isset($_POST['key']) && is_string($_POST['key']) ? $_POST['key'] : '';

// Only a plain file name of this folder: letters, digits, "_" and "-", ending
// in ".sql" (so never this script, and never a path).
if (!preg_match('/^[0-9a-f]{32}$/D', $key) || !hash_equals($key, $given)
    || !preg_match('/^[A-Za-z0-9_-]+\.sql$/D', $files)) {
    loader_answer('Error file');
}
$written = @filemtime(__FILE__);
$now = time();
if ($written === false || $now - $written > 86400 || $written - $now > 3600) {
    loader_answer('Error file');
}
$file = __DIR__ . '/' . $files;
if (!is_file($file)) {
    loader_answer('Error file');
}
$sql = @file_get_contents($file);
// Read once: gone before it runs. Where PHP may not remove it (it runs as
// another user than the FTP account), the wizard deletes it at the end.
@unlink($file);
if ($sql === false) {
    loader_answer('Error');
}

try {
    // The store engine lies two folders above this one.
    $classPath = __DIR__ . '/../../orvalis/';
    include_once $classPath . 'class/obj.class.php';
    OrvalisObj::loadClass('base');
    $base = new OrvalisBase($classPath . 'inc/config.ini');

    // The files' literals use backslash escapes and double quotes: those two
    // modes go, whatever else the server asks for stays.
    $result = $base->query('SELECT @@SESSION.sql_mode');
    if (!is_object($result)) {
        loader_answer('Error');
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
        loader_answer('Error');
    }
} catch (Throwable $e) {
    loader_answer('Error');
}

// Statements end in ";" and a line break (CR LF); the last piece is what
// follows the last one, often a lone line feed, which is not run. A statement
// fails whether the engine's database layer answers false or throws; the rest
// of the file still runs.
$failed = false;
foreach (explode(";\r", $sql) as $piece) {
    if (trim($piece, "\x00..\x20") === '') {
        continue;
    }
    try {
        $result = $base->query($piece);
        if ($result === false) {
            $failed = true;
        } elseif (is_object($result)) {
            $result->free();
        }
    } catch (Throwable $e) {
        $failed = true;
    }
}
loader_answer($failed ? 'Error' : 'Done');
