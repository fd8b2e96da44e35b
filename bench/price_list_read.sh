#!/usr/bin/env bash
# Reads big price lists with the release build and reports rows per second and
# peak memory: a 20 000-row and a 200 000-row 10-column .xlsx, a 1 000 000-line
# CSV. The files are made in a temporary folder and removed afterwards.
#   bench/price_list_read.sh [build-folder]
# The build folder needs the target price_list_read (a release build, e.g.
# cmake -B build-rel -DCMAKE_BUILD_TYPE=Release -DKIT_SANITIZE=OFF).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-rel}"
tool="$build/bench/price_list_read"
[ -x "$tool" ] || { echo "missing $tool (build target price_list_read)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_price_lists.py" xlsx 20000 "$work/rows20k.xlsx"
/usr/bin/python3 "$here/make_price_lists.py" xlsx 200000 "$work/rows200k.xlsx"
/usr/bin/python3 "$here/make_price_lists.py" csv 1000000 "$work/lines1m.csv"

run() {  # kind file -> "rows/s peakKiB"
    /usr/bin/time -v "$tool" "$1" "$2" >"$work/out" 2>"$work/time"
    local rate peak
    rate="$(sed -n 's/.*rows_per_second=\([0-9]*\).*/\1/p' "$work/out")"
    peak="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")"
    echo "$rate $peak"
}

printf '%-16s %12s %14s %10s\n' input rows rows/s "peak KiB"
declare -A peaks
for spec in "xls rows20k.xlsx 20000" "xls rows200k.xlsx 200000" "txt lines1m.csv 1000000"; do
    set -- $spec
    read -r rate peak < <(run "$1" "$work/$2")
    peaks[$2]=$peak
    printf '%-16s %12s %14s %10s\n' "$2" "$3" "$rate" "$peak"
done
awk -v a="${peaks[rows200k.xlsx]}" -v b="${peaks[rows20k.xlsx]}" \
    'BEGIN { printf "peak memory 200k/20k rows: %.2f (must stay under 2)\n", a / b; exit !(a < 2 * b) }'
