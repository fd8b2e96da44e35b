<?php
// The test store's side of the monitor's protocol, read as a PHP store reads
// it: the fields of the form-decoded body ($_POST) or query string ($_GET), the
// login check, the query document read with an XML parser into one SELECT run
// under a read-only database account, rows written back as XML in
// Windows-1251, the fault a test asked for, and a record of every raw request.
//
// A test asks under "/t/<database>/<fault>/..." (see router.php): <database> is
// its own scratch copy of the store, <fault> one of the names in monitor_fault().
// Without that prefix the store's own database answers normally.

function monitor_session() {
    $cfg = parse_ini_file($_SERVER['DOCUMENT_ROOT'] . '/orvalis/inc/config.ini', true, INI_SCANNER_RAW);
    $session = $GLOBALS['MONITOR_TEST'] ?? null;
    return [
        'cfg' => $cfg,
        'database' => $session ? $session[0] : $cfg['connect']['dbase'],
        'fault' => $session ? $session[1] : 'none',
    ];
}

// Each request as the store received it: <records>/<database>/<n>.body (the raw
// body), <n>.query (the raw query string) and <n>.meta (endpoint, method and the
// headers a test looks at), n counting from 1 per database.
function monitor_record($session, $endpoint, $body) {
    $dir = dirname($_SERVER['DOCUMENT_ROOT']) . '/monitor-records/' . $session['database'];
    if (!is_dir($dir)) @mkdir($dir, 0700, true);
    $lock = fopen($dir . '/counter', 'c+');
    flock($lock, LOCK_EX);
    $n = intval(stream_get_contents($lock)) + 1;
    ftruncate($lock, 0);
    rewind($lock);
    fwrite($lock, strval($n));
    $headers = function_exists('getallheaders') ? getallheaders() : [];
    $find = function ($name) use ($headers) {
        foreach ($headers as $k => $v) if (strcasecmp($k, $name) == 0) return $v;
        return '';
    };
    file_put_contents("$dir/$n.body", $body);
    file_put_contents("$dir/$n.query", $_SERVER['QUERY_STRING'] ?? '');
    file_put_contents("$dir/$n.meta",
        "endpoint=$endpoint\nmethod=" . $_SERVER['REQUEST_METHOD'] .
        "\ncontent-type=" . $find('Content-Type') .
        "\ncontent-length=" . $find('Content-Length') .
        "\nuser-agent=" . $find('User-Agent') .
        "\nexpect=" . $find('Expect') . "\n");
    fflush($lock);
    flock($lock, LOCK_UN);
    fclose($lock);
}

// Answers the fault the test chose instead of the reply, or returns false when
// the reply should go out. "slow" waits and then answers normally.
function monitor_fault($session, $reply) {
    switch ($session['fault']) {
        case 'none':
            return false;
        case 'slow':
            sleep(4);
            return false;
        case 'redirect':
            header('Location: /elsewhere/', true, 302);
            echo "moved";
            return true;
        case 'e404':
            http_response_code(404);
            echo "<html><body>Not Found</body></html>";
            return true;
        case 'e500':
            http_response_code(500);
            echo "<html><body>Internal error</body></html>";
            return true;
        case 'cut':
            // Promises more than it sends, then the connection closes.
            header('Content-Length: ' . (strlen($reply) + 1000));
            echo substr($reply, 0, intdiv(strlen($reply), 2));
            flush();
            exit;
        case 'truncated':
            echo substr($reply, 0, max(0, strlen($reply) - 25));
            return true;
        case 'empty':
            return true;
        case 'blank':
            echo " \r\n\t \r\n";
            return true;
        default:
            http_response_code(400);
            echo "unknown fault";
            return true;
    }
}

function monitor_connect($session) {
    $c = $session['cfg'];
    mysqli_report(MYSQLI_REPORT_OFF);
    $db = @new mysqli($c['connect']['host'], $c['monitor']['user_db'], $c['monitor']['pass_db'],
                      $session['database'], intval($c['connect']['port']));
    if ($db->connect_errno) {
        http_response_code(500);
        echo "Database error";
        exit;
    }
    $db->set_charset('cp1251');
    return $db;
}

function monitor_login_ok($db, $login, $password) {
    $st = $db->prepare('SELECT password FROM orvalis_users WHERE login = ?');
    if (!$st) return false;
    $st->bind_param('s', $login);
    $st->execute();
    $st->bind_result($stored);
    $ok = $st->fetch() && $stored === $password;
    $st->close();
    return $ok;
}

// The password as the POST requests send it: each byte's decimal code and "O",
// every "11" written "I", and "I10O" at the end.
function monitor_decode_password($encoded) {
    if (substr($encoded, -4) !== 'I10O') return null;
    $digits = str_replace('I', '11', substr($encoded, 0, -4));
    if ($digits === '') return '';
    if (substr($digits, -1) !== 'O') return null;
    $out = '';
    foreach (explode('O', substr($digits, 0, -1)) as $code) {
        if ($code === '' || !ctype_digit($code) || intval($code) > 255) return null;
        $out .= chr(intval($code));
    }
    return $out;
}

// The query document read with an XML parser, as the store reads it: the root
// <orvalis> with one <sql>, whose elements give the query. The document is
// Windows-1251 whether or not it says so. No network, no external entities.
// The texts come back in Windows-1251; null when it is no query document.
function monitor_read_query($xml) {
    $xml = trim($xml);
    if (!preg_match('/^<\?xml\s/', $xml)) $xml = '<?xml version="1.0" encoding="windows-1251"?>' . $xml;
    $previous = libxml_use_internal_errors(true);
    $doc = simplexml_load_string($xml, 'SimpleXMLElement', LIBXML_NONET);
    libxml_clear_errors();
    libxml_use_internal_errors($previous);
    if ($doc === false || $doc->getName() !== 'orvalis' || count($doc->sql) !== 1) return null;
    $q = [];
    foreach (['method', 'from', 'vars', 'where', 'order', 'limit'] as $name) {
        if (count($doc->sql->$name) > 0) {
            $text = iconv('UTF-8', 'CP1251', (string)$doc->sql->$name);
            if ($text === false) return null;
            $q[$name] = $text;
        }
    }
    return $q;
}

// The rows of a result as the store writes them: one element per row under the
// top element, one leaf per column.
function monitor_rows_xml($result, $top, $row) {
    $out = '<?xml version="1.0" encoding="windows-1251"?>' . "\n<$top>\n";
    while ($r = $result->fetch_assoc()) {
        $out .= "<$row>";
        foreach ($r as $name => $value) {
            $tag = preg_replace('/[^A-Za-z0-9_]/', '_', $name);
            $out .= "<$tag>" . htmlspecialchars((string)$value, ENT_XML1 | ENT_QUOTES, 'cp1251') . "</$tag>";
        }
        $out .= "</$row>\n";
    }
    return $out . "</$top>\n";
}

// monitor.php and xml.php: tables names the request may use.
function monitor_answer_query($endpoint, $tables) {
    $session = monitor_session();
    $body = file_get_contents('php://input');
    monitor_record($session, $endpoint, $body);
    $reply = monitor_build_reply($session, $tables);
    if (monitor_fault($session, $reply)) return;
    header('Content-Type: text/xml; charset=windows-1251');
    echo $reply;
}

// The fields come from the form-decoded body ($_POST), as a PHP store reads them.
function monitor_build_reply($session, $tables) {
    $log = $_POST['log'] ?? null;
    $pas = $_POST['pas'] ?? null;
    $sql = $_POST['sql'] ?? null;
    if (!is_string($log) || !is_string($pas) || !is_string($sql)) return 'Login error!';
    $db = monitor_connect($session);
    $password = monitor_decode_password($pas);
    if ($password === null || !monitor_login_ok($db, $log, $password)) return "Login error!\r\n";
    $q = monitor_read_query($sql);
    if ($q === null || !isset($q['method'])) return 'Non xml';
    $key = $q['method'] === 'select' ? ($q['from'] ?? '') : $q['method'];
    if (!isset($tables[$key])) return 'False table';
    $sql = 'SELECT ' . ($q['vars'] ?? '*') . ' FROM `' . $tables[$key] . '`';
    if (($q['where'] ?? '') !== '') $sql .= ' WHERE ' . $q['where'];
    if (($q['order'] ?? '') !== '') $sql .= ' ORDER BY ' . $q['order'];
    if (($q['limit'] ?? '') !== '') $sql .= ' LIMIT ' . $q['limit'];
    $result = $db->query($sql);
    if (!$result) return '<?xml version="1.0" encoding="windows-1251"?>' . "\n<orvalis></orvalis>\n";
    return monitor_rows_xml($result, 'orvalis', 'row');
}

// orderManagerXml2.php: the order list and one order, over GET with the
// password in Base64.
function monitor_answer_orders() {
    $session = monitor_session();
    monitor_record($session, 'orderManagerXml2.php', '');
    $reply = monitor_build_orders($session);
    if (monitor_fault($session, $reply)) return;
    header('Content-Type: text/xml; charset=windows-1251');
    echo $reply;
}

// The arguments come from the form-decoded query string ($_GET), as a PHP
// store reads them: a "+" arrives as a blank, "%XX" as its byte.
function monitor_build_orders($session) {
    $args = [];
    foreach (['command', 'id', 'log', 'pas'] as $name)
        if (isset($_GET[$name]) && is_string($_GET[$name])) $args[$name] = $_GET[$name];
    $db = monitor_connect($session);
    $password = base64_decode($args['pas'] ?? '', true);
    if ($password === false || !monitor_login_ok($db, $args['log'] ?? '', $password)) return 'Login error!';
    $command = $args['command'] ?? '';
    if ($command === 'loadListOrder') {
        $result = $db->query('SELECT id, uid, datas, mail, name, CONCAT(tel_code, " ", tel_name) AS tel, adres,' .
                             ' (SELECT COUNT(*) FROM orvalis_order_lines l WHERE l.order_id = o.id) AS num, summa' .
                             ' FROM orvalis_orders o WHERE status = 0 ORDER BY id DESC');
        return monitor_rows_xml($result, 'orders', 'order');
    }
    if ($command === 'loadIdOrder') {
        $id = $args['id'] ?? '';
        if (!ctype_digit($id)) return 'Non xml';
        $st = $db->prepare('SELECT l.id, o.uid, o.datas, o.mail, o.name, o.org_name, o.tel_code, o.tel_name, o.adres,' .
                           ' o.metod, o.discount, o.place, o.place_price, l.num, l.price' .
                           ' FROM orvalis_order_lines l JOIN orvalis_orders o ON o.id = l.order_id' .
                           ' WHERE o.id = ? ORDER BY l.line_id');
        $n = intval($id);
        $st->bind_param('i', $n);
        $st->execute();
        return monitor_rows_xml($st->get_result(), 'order', 'line');
    }
    return 'False table';
}
