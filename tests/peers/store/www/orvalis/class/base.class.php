<?php
// Test store engine: the base object. Built from the engine's config.ini, it
// opens the store's MySQL connection (charset cp1251).
//
// config.ini:
//   [connect]
//   host=127.0.0.1
//   port=3306
//   user_db=...
//   pass_db=...
//   dbase=...
//   [engine]
//   errors=throw      (optional: failed statements throw, as mysqli does by
//                      default since PHP 8.1; otherwise they answer false)

class OrvalisBase
{
    /** @var mysqli */
    public $db;
    /** @var array */
    public $config;

    public function __construct($configFile)
    {
        $config = @parse_ini_file($configFile, true, INI_SCANNER_RAW);
        if ($config === false || !isset($config['connect'])) {
            die('config error');
        }
        $this->config = $config;
        $c = $config['connect'];
        // Failed statements answer false, or throw when the store asks so.
        $throw = isset($config['engine']['errors']) && $config['engine']['errors'] === 'throw';
        mysqli_report($throw ? (MYSQLI_REPORT_ERROR | MYSQLI_REPORT_STRICT) : MYSQLI_REPORT_OFF);
        $this->db = @new mysqli(
            isset($c['host']) ? $c['host'] : '127.0.0.1',
            isset($c['user_db']) ? $c['user_db'] : '',
            isset($c['pass_db']) ? $c['pass_db'] : '',
            isset($c['dbase']) ? $c['dbase'] : '',
            isset($c['port']) ? (int)$c['port'] : 3306
        );
        if ($this->db->connect_errno) {
            die('db connect error');
        }
        $this->db->set_charset('cp1251');
    }

    // Runs one statement: a result set for statements that give rows, true for
    // the others that succeed, false for a failed statement (or a
    // mysqli_sql_exception thrown, see above).
    public function query($sql)
    {
        $result = $this->db->query($sql);
        return $result;
    }

    // The text of the last failure ('' when none).
    public function error()
    {
        return $this->db->error;
    }
}
