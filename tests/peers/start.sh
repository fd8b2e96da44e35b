#!/usr/bin/env bash
# Starts the test peers on 127.0.0.1, each on a free port, all kept in one state
# folder:
#   MariaDB  - a private data folder and socket, database `orvalis` (cp1251) with
#              its user, and the test store's tables (tests/peers/store/*.sql);
#   PHP      - the built-in server over <state>/www, the test store's web root;
#   FTP      - pyftpdlib rooted at the same web root, with a login and password.
# The addresses and generated passwords go to <state>/peers.env (mode 0600).
# Servers of an earlier run in the same state folder are stopped first.
#
# usage: start.sh <state folder>
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 <state folder>" >&2
  exit 2
fi

HERE=$(cd "$(dirname "$0")" && pwd)
STORE="$HERE/store"
PY=/usr/bin/python3
WAIT_SECONDS=${PEERS_WAIT_SECONDS:-60}

mkdir -p "$1"
STATE=$(cd "$1" && pwd)

# A free port can be taken by someone else between our pick and the server's
# bind; such a start is tried again on fresh ports.
if [ -z "${PEERS_ATTEMPT:-}" ]; then
  for attempt in 1 2 3; do
    rc=0
    PEERS_ATTEMPT=$attempt bash "$0" "$STATE" || rc=$?
    [ $rc -eq 75 ] || exit $rc
    echo "peers: a port was taken meanwhile, starting again" >&2
  done
  exit 1
fi

# Whatever an earlier run left behind goes first.
bash "$HERE/stop.sh" "$STATE"

# Everything of the old run but nothing else: only our own entries are removed.
rm -rf "$STATE/mariadb" "$STATE/www" "$STATE/php.log" "$STATE/ftp.log" \
       "$STATE/php.pid" "$STATE/ftp.pid" "$STATE/peers.env" "$STATE/socket-dir" \
       "$STATE/monitor-records"
chmod 700 "$STATE"
umask 077

for tool in mariadb-install-db mariadb mariadb-admin php "$PY"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "peers: $tool is missing (run scripts/install-deps.sh)" >&2
    exit 1
  fi
done
MARIADBD=$(command -v mariadbd || true)
[ -n "$MARIADBD" ] || MARIADBD=/usr/sbin/mariadbd
if [ ! -x "$MARIADBD" ]; then
  echo "peers: mariadbd is missing (run scripts/install-deps.sh)" >&2
  exit 1
fi

# Reports a failure with the last lines of the logs named after the message,
# stops what was started and ends the script.
fail() {
  echo "peers: $1" >&2
  shift
  local log
  for log in "$@"; do
    if [ -s "$log" ]; then
      echo "----- $log (last lines) -----" >&2
      tail -n 60 "$log" >&2
      echo "-----" >&2
    fi
  done
  bash "$HERE/stop.sh" "$STATE" || true
  exit "${FAIL_CODE:-1}"
}

# Three distinct free ports: all are bound at once, then released.
read -r DB_PORT PHP_PORT FTP_PORT < <("$PY" - <<'EOF'
import socket
socks = []
for _ in range(3):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
for s in socks:
    s.close()
EOF
)

secret() { "$PY" -c 'import secrets; print(secrets.token_hex(12))'; }
DB_ROOT_PASSWORD=$(secret)
DB_PASSWORD=$(secret)
DB_RO_PASSWORD=$(secret)
FTP_PASSWORD=$(secret)
DB_USER=orvalis
DB_NAME=orvalis
FTP_USER=orvalis

# Runs a command detached from this script (own session, no inherited output), so
# the caller (CTest) is not kept waiting on the server's output.
launch() {
  local pidfile=$1 log=$2
  shift 2
  setsid "$@" </dev/null >>"$log" 2>&1 &
  echo $! >"$pidfile"
}

# Whether a process runs (an ended one that is not reaped yet does not).
running() {
  local stat
  [ -n "$1" ] || return 1
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Polls a check until it passes, the server dies, or the time is up.
wait_for() {
  local what=$1 pidfile=$2 log=$3
  shift 3
  local deadline=$((SECONDS + WAIT_SECONDS))
  while true; do
    if "$@" >/dev/null 2>&1; then
      return 0
    fi
    if ! running "$(cat "$pidfile" 2>/dev/null)"; then
      if grep -qi 'address already in use\|address in use\|errno 98' "$log" 2>/dev/null; then
        FAIL_CODE=75
      fi
      fail "$what ended before it answered" "$log"
    fi
    if [ $SECONDS -ge $deadline ]; then
      fail "$what did not answer within $WAIT_SECONDS s" "$log"
    fi
    sleep 0.2
  done
}

# ---------------------------------------------------------------- MariaDB
DB_DIR="$STATE/mariadb"
mkdir -p "$DB_DIR"
SOCKET="$DB_DIR/mysqld.sock"
# A Unix socket path holds at most 107 bytes; deep build folders get a short one.
if [ ${#SOCKET} -gt 100 ]; then
  SOCKET_DIR=$(mktemp -d /tmp/kit-peers.XXXXXX)
  echo "$SOCKET_DIR" >"$STATE/socket-dir"
  SOCKET="$SOCKET_DIR/mysqld.sock"
fi

USER_OPT=()
[ "$(id -u)" -ne 0 ] || USER_OPT=(--user=root)

# The first statements run while the data folder is made, before any port is
# open: the root accounts other than the socket one go, root gets a password,
# and the store's database and user are created.
INIT_SQL="$DB_DIR/init.sql"
cat >"$INIT_SQL" <<EOF
FLUSH PRIVILEGES;
DELETE FROM mysql.global_priv WHERE User = '' OR (User = 'root' AND Host <> 'localhost');
FLUSH PRIVILEGES;
ALTER USER 'root'@'localhost' IDENTIFIED BY '$DB_ROOT_PASSWORD';
CREATE DATABASE \`$DB_NAME\` CHARACTER SET cp1251 COLLATE cp1251_general_ci;
CREATE USER '$DB_USER'@'127.0.0.1' IDENTIFIED BY '$DB_PASSWORD';
CREATE USER '$DB_USER'@'localhost' IDENTIFIED BY '$DB_PASSWORD';
GRANT ALL PRIVILEGES ON \`$DB_NAME\`.* TO '$DB_USER'@'127.0.0.1';
GRANT ALL PRIVILEGES ON \`$DB_NAME\`.* TO '$DB_USER'@'localhost';
CREATE USER '${DB_USER}_ro'@'127.0.0.1' IDENTIFIED BY '$DB_RO_PASSWORD';
GRANT SELECT ON \`$DB_NAME\`.* TO '${DB_USER}_ro'@'127.0.0.1';
GRANT SELECT ON \`mon\\_%\`.* TO '${DB_USER}_ro'@'127.0.0.1';
EOF

# The server's temporary tables stay in its own folder, out of the shared /tmp.
mkdir -p "$DB_DIR/tmp"
if ! mariadb-install-db --no-defaults --datadir="$DB_DIR/data" --tmpdir="$DB_DIR/tmp" \
      --auth-root-authentication-method=normal --skip-test-db --skip-name-resolve \
      "${USER_OPT[@]}" --extra-file="$INIT_SQL" >"$DB_DIR/install.log" 2>&1; then
  rm -f "$INIT_SQL"
  fail "mariadb-install-db failed" "$DB_DIR/install.log"
fi
rm -f "$INIT_SQL"

CLIENT_CNF="$DB_DIR/client.cnf"
cat >"$CLIENT_CNF" <<EOF
[client]
user=root
password=$DB_ROOT_PASSWORD
socket=$SOCKET
default-character-set=cp1251
EOF

launch "$DB_DIR/mariadbd.pid" "$DB_DIR/error.log" \
  "$MARIADBD" --no-defaults --datadir="$DB_DIR/data" --tmpdir="$DB_DIR/tmp" --socket="$SOCKET" \
  --port="$DB_PORT" --bind-address=127.0.0.1 --skip-name-resolve \
  --pid-file="$DB_DIR/data/mariadbd.pid" \
  --innodb-buffer-pool-size=64M --innodb-log-file-size=32M --max-connections=400 \
  "${USER_OPT[@]}"
wait_for "MariaDB" "$DB_DIR/mariadbd.pid" "$DB_DIR/error.log" \
  mariadb-admin --defaults-file="$CLIENT_CNF" --connect-timeout=2 ping

# The test store's tables, file by file in name order.
if [ -d "$STORE" ]; then
  while IFS= read -r -d '' sql; do
    if ! mariadb --defaults-file="$CLIENT_CNF" "$DB_NAME" <"$sql" >"$DB_DIR/load.log" 2>&1; then
      fail "loading $(basename "$sql") into $DB_NAME failed" "$DB_DIR/load.log"
    fi
  done < <(find "$STORE" -maxdepth 1 -name '*.sql' -type f -print0 | LC_ALL=C sort -z)
fi

# ---------------------------------------------------------------- web root
WWW="$STATE/www"
mkdir -p "$WWW"
if [ -d "$STORE/www" ]; then
  cp -R "$STORE/www/." "$WWW/"
fi
mkdir -p "$WWW/orvalis/inc" "$WWW/UserFiles/Files" "$WWW/UserFiles/Image"
cat >"$WWW/orvalis/inc/config.ini" <<EOF
[connect]
host=127.0.0.1
port=$DB_PORT
user_db=$DB_USER
pass_db=$DB_PASSWORD
dbase=$DB_NAME
[monitor]
user_db=${DB_USER}_ro
pass_db=$DB_RO_PASSWORD
EOF

# ---------------------------------------------------------------- PHP
# The server is ours when it hands out a word only our web root holds: a
# server of another suite that took the port meanwhile answers too, but not
# with it (ours then ends on the taken port, and the start is tried again).
READY_WORD=$(secret)
printf '%s' "$READY_WORD" >"$WWW/peers-ready.txt"
launch "$STATE/php.pid" "$STATE/php.log" \
  php -S "127.0.0.1:$PHP_PORT" -t "$WWW" "$HERE/router.php"
wait_for "the PHP server" "$STATE/php.pid" "$STATE/php.log" \
  "$PY" -c '
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=2) as reply:
    sys.exit(0 if reply.read().decode() == sys.argv[2] else 1)
' "http://127.0.0.1:$PHP_PORT/peers-ready.txt" "$READY_WORD"
rm -f "$WWW/peers-ready.txt"

# ---------------------------------------------------------------- FTP
# The password reaches the server through its environment, not its command line.
FTP_PEER_PASSWORD="$FTP_PASSWORD" launch "$STATE/ftp.pid" "$STATE/ftp.log" \
  "$PY" "$HERE/ftp_server.py" --port "$FTP_PORT" --root "$WWW" --user "$FTP_USER"
FTP_PEER_PASSWORD="$FTP_PASSWORD" wait_for "the FTP server" "$STATE/ftp.pid" "$STATE/ftp.log" \
  "$PY" -c '
import ftplib, os, sys
with ftplib.FTP() as f:
    f.connect("127.0.0.1", int(sys.argv[1]), timeout=2)
    f.login(sys.argv[2], os.environ["FTP_PEER_PASSWORD"])
' "$FTP_PORT" "$FTP_USER"

# ---------------------------------------------------------------- addresses
cat >"$STATE/peers.env.tmp" <<EOF
MARIADB_SOCKET=$SOCKET
MARIADB_HOST=127.0.0.1
MARIADB_PORT=$DB_PORT
MARIADB_USER=$DB_USER
MARIADB_PASSWORD=$DB_PASSWORD
MARIADB_DATABASE=$DB_NAME
MARIADB_ROOT_USER=root
MARIADB_ROOT_PASSWORD=$DB_ROOT_PASSWORD
PHP_URL=http://127.0.0.1:$PHP_PORT/
WEB_ROOT=$WWW
FTP_HOST=127.0.0.1
FTP_PORT=$FTP_PORT
FTP_USER=$FTP_USER
FTP_PASSWORD=$FTP_PASSWORD
EOF
chmod 600 "$STATE/peers.env.tmp"
mv "$STATE/peers.env.tmp" "$STATE/peers.env"

echo "peers: MariaDB on 127.0.0.1:$DB_PORT, PHP on http://127.0.0.1:$PHP_PORT/, FTP on 127.0.0.1:$FTP_PORT"
echo "peers: state in $STATE"
