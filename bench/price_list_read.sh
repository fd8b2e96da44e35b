#!/usr/bin/env bash
# Reads big price lists with the release build and reports rows per second,
# wall and processor time and peak memory: a 20 000-row and a 200 000-row
# 10-column .xlsx, a 1 000 000-line CSV, each read whole (the row count read
# is checked), pinned to the cores given. There is no other reader here to
# compare with (bench/workbook_compare.sh compares the workbook readers). The
# files are made in a temporary folder and removed afterwards.
#   bench/price_list_read.sh [build-folder]
# Environment: RUNS (3), CORES (2; a count or a taskset list, see
# bench/bench_common.sh).
# The build folder needs the target price_list_read (a release build).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/bench_common.sh"
build="${1:-$here/../build-rel}"
tool="$build/bench/price_list_read"
[ -x "$tool" ] || { echo "missing $tool (build target price_list_read)" >&2; exit 2; }
bench_cores
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

small=${SMALL_ROWS:-20000}; big=${BIG_ROWS:-200000}; lines=${LINES:-1000000}
/usr/bin/python3 "$here/make_price_lists.py" xlsx "$small" "$work/small.xlsx"
/usr/bin/python3 "$here/make_price_lists.py" xlsx "$big" "$work/big.xlsx"
/usr/bin/python3 "$here/make_price_lists.py" csv "$lines" "$work/lines.csv"

declare -A peaks
for entry in "xls small.xlsx $small" "xls big.xlsx $big" "txt lines.csv $lines"; do
    set -- $entry
    taskset -c "$CORE_LIST" "$tool" "$1" "$work/$2" >"$work/out"
    grep -q "^rows=$3 " "$work/out" || { echo "$2: not every row was read: $(cat "$work/out")" >&2; exit 1; }
    echo "== $2: $3 rows read"
    interleaved --rounds "${RUNS:-3}" --json "$work/$2.json" "$2=$tool $1 $work/$2"
    peaks[$2]=$(/usr/bin/python3 - "$work/$2.json" "$3" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))[0]
n = int(sys.argv[2])
print(f"{r['peak_mib']:.1f}")
print(f"{n / r['median']:,.0f} rows/s (median wall), {n / r['cpu_median']:,.0f} rows per cpu second", file=sys.stderr)
PY
)
done 2>&1
awk -v a="${peaks[big.xlsx]}" -v b="${peaks[small.xlsx]}" -v n="$big" -v m="$small" \
    'BEGIN { printf "peak memory %d/%d rows: %.2f (must stay under 2)\n", n, m, a / b; exit !(a < 2 * b) }'
