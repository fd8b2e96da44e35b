#!/usr/bin/env bash
# Times the SQL writer's whole road (price list read, mapped, cleaned, written
# as upload files of 100 products) on a 1 000 000-line CSV against an awk
# program that writes the same files from the same CSV, gawk and mawk, each
# run as a user would spread it over the cores: N processes (N = the cores
# given) each writing every N-th upload file. Everything runs pinned to the
# same cores; the outputs are checked byte for byte first (ours whole; each awk
# as N processes), then interleaved rounds compare medians of wall and
# processor time (bench/interleaved.py).
#   bench/sql_write.sh [build-folder]
# Environment: PRODUCTS (1000000), RUNS (7), CORES (2; a count or a taskset
# list, see bench/bench_common.sh).
# The build folder needs the target sql_write (a release build).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/bench_common.sh"
build="${1:-$here/../build-rel}"
tool="$build/bench/sql_write"
[ -x "$tool" ] || { echo "missing $tool (build target sql_write)" >&2; exit 2; }
products=${PRODUCTS:-1000000}
bench_cores
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# article;name;description;price with a decimal comma;quantity;category (cp1251)
/usr/bin/python3 - "$work/price.csv" "$products" <<'PY'
import sys
with open(sys.argv[1], "w", encoding="cp1251", newline="\r\n") as f:
    for i in range(1, int(sys.argv[2]) + 1):
        f.write(f"A{i:07d};Товар номер {i};Описание товара {i} для магазина;{i % 5000},{i % 100:02d};{i % 7};{i % 300 + 1}\n")
PY

awks=(gawk)
command -v mawk >/dev/null && awks+=(mawk)
# One awk program as JOBS processes: process k writes the files k, k + JOBS, ...
awk_command() {  # awk output-folder
    echo "seq 0 $((JOBS - 1)) | xargs -P $JOBS -I{} env LC_ALL=C $1 -F';' -v out=$2 -v n=100 -v parts=$JOBS -v part={}" \
         "-f $here/sql_write.awk $work/price.csv"
}
fresh() { rm -rf "$work/ours" "${awks[@]/#/$work/}" && mkdir "$work/ours" "${awks[@]/#/$work/}"; }

fresh
taskset -c "$CORE_LIST" "$tool" "$work/price.csv" "$work/ours" >"$work/ours.txt"
cat "$work/ours.txt"
grep -q "^lines=$products products=$products " "$work/ours.txt" ||
    { echo "sql_write did not read and write all $products lines" >&2; exit 1; }
for a in "${awks[@]}"; do
    taskset -c "$CORE_LIST" sh -c "$(awk_command "$a" "$work/$a")"
    diff -rq "$work/ours" "$work/$a" >/dev/null ||
        { echo "the outputs of sql_write and $a differ" >&2; diff -r "$work/ours" "$work/$a" | head >&2; exit 1; }
done
echo "outputs identical (sql_write, ${awks[*]} as $JOBS processes each): $(ls "$work/ours" | wc -l) files," \
     "$(cat "$work/ours"/*.sql | wc -c) bytes"

cmds=("sql_write=$tool $work/price.csv $work/ours")
for a in "${awks[@]}"; do cmds+=("$a x$JOBS=$(awk_command "$a" "$work/$a")"); done
# Every run writes into empty folders (rewriting 10 000 existing files costs
# the file system more than writing them).
folders="$work/ours ${awks[*]/#/$work/}"
interleaved --rounds "${RUNS:-7}" --prepare "rm -rf $folders && mkdir $folders" --json "$work/times.json" "${cmds[@]}"
/usr/bin/python3 - "$work/times.json" "$products" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))
n = int(sys.argv[2])
for r in res:
    print(f"{r['name']}: {n / r['median']:,.0f} products/s (median wall), {n / r['cpu_median']:,.0f} products per cpu second")
PY
