#!/usr/bin/env bash
# Stops the test peers that start.sh started in a state folder: by their pid
# files, and also any server still running on that folder's data or web root
# (a start that was cut off half-way may have left one without a pid file).
# Always exits 0 after stopping what it can; logs stay for reading.
#
# usage: stop.sh <state folder>
set -u

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 <state folder>" >&2
  exit 0
fi
[ -d "$1" ] || exit 0
STATE=$(cd "$1" && pwd)

# Our servers name the state folder on their command line; a pid that now
# belongs to some other process is left alone.
ours() {
  local pid=$1
  [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$STATE/"
}

# A zombie (ended, not yet reaped by its parent) counts as ended.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

pids=()
for f in "$STATE/mariadb/mariadbd.pid" "$STATE/mariadb/data/mariadbd.pid" \
         "$STATE/php.pid" "$STATE/ftp.pid"; do
  [ -f "$f" ] || continue
  pid=$(tr -cd '0-9' <"$f")
  if [ -n "$pid" ] && ours "$pid"; then
    pids+=("$pid")
  fi
done
# Servers without a pid file: any process whose arguments name this folder's
# data folder or web root exactly.
while IFS= read -r pid; do
  pids+=("$pid")
done < <(/usr/bin/python3 -c '
import os, sys
state = sys.argv[1]
wanted = {"--datadir=" + state + "/mariadb/data", state + "/www", "-t" + state + "/www"}
for pid in os.listdir("/proc"):
    if not pid.isdigit():
        continue
    try:
        with open("/proc/" + pid + "/cmdline", "rb") as f:
            args = f.read().split(b"\0")
    except OSError:
        continue
    if any(a.decode("utf-8", "replace") in wanted for a in args):
        print(pid)
' "$STATE" 2>/dev/null)

if [ ${#pids[@]} -gt 0 ]; then
  mapfile -t pids < <(printf '%s\n' "${pids[@]}" | sort -u)
  kill -TERM "${pids[@]}" 2>/dev/null
  # MariaDB flushes its tables on TERM; give it time before forcing.
  for _ in $(seq 1 150); do
    alive=()
    for pid in "${pids[@]}"; do
      running "$pid" && alive+=("$pid")
    done
    [ ${#alive[@]} -gt 0 ] || break
    sleep 0.2
  done
  for pid in "${pids[@]}"; do
    if running "$pid"; then
      echo "peers: process $pid did not end on TERM, killing it" >&2
      kill -KILL "$pid" 2>/dev/null
    fi
  done
  echo "peers: stopped ${#pids[@]} server(s) in $STATE"
fi

rm -f "$STATE/peers.env" "$STATE/php.pid" "$STATE/ftp.pid" "$STATE/mariadb/mariadbd.pid"
if [ -f "$STATE/socket-dir" ]; then
  dir=$(cat "$STATE/socket-dir")
  case "$dir" in
    /tmp/kit-peers.*) rm -rf -- "$dir" ;;
  esac
  rm -f "$STATE/socket-dir"
fi
exit 0
