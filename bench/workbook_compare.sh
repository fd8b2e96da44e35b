#!/usr/bin/env bash
# Compares the workbook readers with what a user would pick instead, every
# reader pinned to the same cores, in one interleaved run per book (medians of
# wall and processor time, their ratios to ours, peak memory):
#   .xls  60 000 and 6 000 x 10:      ours against python3-xlrd
#   .xlsx 200 000 and 2 000 000 x 10: ours against xlsx2csv, openpyxl's
#                                     read-only mode and SheetJS
# Each reader turns the first sheet into CSV. Before any time is taken, every
# reader's CSV is checked cell by cell against ours (bench/same_cells.py:
# numbers by value, texts byte for byte); a reader that is missing or whose
# cells differ is named and left out of the timing. (SheetJS reads the
# 2 000 000-row book as an empty sheet and exits without an error: it is left
# out there.) Ours on .xls is two processes, the reading program and the
# workbook layer feeding on its answer; the others are one process each, and
# none of them can split one book over several processes.
# The other readers are installed for this only:
#   apt-get install xlsx2csv python3-xlrd python3-openpyxl nodejs npm
#   npm install --prefix <folder> xlsx      (SheetJS), then SHEETJS=<folder>/node_modules
#   bench/workbook_compare.sh [build-folder]
# Environment: SIZES (the books: any of xls xlsx big; "xls xlsx big" by
# default; "small" is "xls xlsx"), XLS_ROWS ("60000 6000"), ROUNDS (5;
# BIG_ROUNDS for the 2 000 000-row book, 3), CORES (2; a count or a taskset
# list, see bench/bench_common.sh), BASELINE=<build-folder> adds an earlier
# build of ours as "before" (its CSV checked byte for byte against ours),
# WORK=<folder> keeps the generated books there.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/bench_common.sh"
build="${1:-$here/../build-rel}"
tool="$build/bench/workbook_read"
[ -x "$tool" ] || { echo "missing $tool (build target workbook_read)" >&2; exit 2; }
sheetjs="${SHEETJS:-$build/bench-node/node_modules}"
bench_cores
work="${WORK:-$(mktemp -d)}"
mkdir -p "$work"
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
readers="$here/readers"
py=/usr/bin/python3
exec 3>&1  # notes on the readers, from inside the lists of commands

make() {  # kind rows file
    [ -s "$work/$3" ] || $py "$here/make_price_lists.py" "$1" "$2" "$work/$3"
}
# Reads NAME=COMMAND lines (ours first) and prints those whose CSV has the
# same cells as ours; says why each other one is left out.
checked() {
    local ours_cmd="" line name cmd rows
    while IFS= read -r line; do
        name="${line%%=*}"; cmd="${line#*=}"
        if [ -z "$ours_cmd" ]; then
            ours_cmd="$cmd"
            echo "$line"
            continue
        fi
        if [ "$name" = before ]; then  # an earlier build of ours: byte for byte
            if ! cmp <(sh -c "$ours_cmd") <(sh -c "$cmd") >"$work/diff" 2>&1; then
                { echo "before: left out, its CSV differs from ours:"; cat "$work/diff"; } >&3
                continue
            fi
            echo "before: the same CSV as ours, byte for byte" >&3
            echo "$line"
            continue
        fi
        if ! rows=$($py "$here/same_cells.py" <(taskset -c "$CORE_LIST" sh -c "$ours_cmd") \
                                              <(taskset -c "$CORE_LIST" sh -c "$cmd" 2>/dev/null) 2>"$work/diff"); then
            { echo "$name: left out, its cells differ from ours:"; head -8 "$work/diff"; } >&3
            continue
        fi
        echo "$name: same cells as ours, $rows rows" >&3
        echo "$line"
    done
}
have() { command -v "$1" >/dev/null 2>&1; }
xls_readers() {  # file
    echo "ours=$tool $work/$1"
    [ -z "${BASELINE:-}" ] || echo "before=$BASELINE/bench/workbook_read $work/$1"
    if $py -c 'import xlrd' 2>/dev/null; then echo "xlrd=$py $readers/xlrd_csv.py $work/$1"
    else echo "xlrd: left out, python3-xlrd is not installed" >&3; fi
}
xlsx_readers() {  # file
    echo "ours=$tool $work/$1"
    [ -z "${BASELINE:-}" ] || echo "before=$BASELINE/bench/workbook_read $work/$1"
    if have xlsx2csv; then echo "xlsx2csv=xlsx2csv $work/$1"
    else echo "xlsx2csv: left out, not installed" >&3; fi
    if $py -c 'import openpyxl' 2>/dev/null; then echo "openpyxl=$py $readers/openpyxl_csv.py $work/$1 2>/dev/null"
    else echo "openpyxl: left out, python3-openpyxl is not installed" >&3; fi
    if have node && [ -d "$sheetjs/xlsx" ]; then
        echo "sheetjs=NODE_PATH=$sheetjs node --max-old-space-size=16000 $readers/sheetjs_csv.js $work/$1"
    else
        echo "sheetjs: left out, node or SheetJS ($sheetjs/xlsx) is missing" >&3
    fi
}
compare() {  # title rounds kind rows file
    local title="$1" rounds="$2"
    make "$3" "$4" "$5"
    echo "== $title"
    mapfile -t cmds < <(if [ "$3" = xls ]; then xls_readers "$5"; else xlsx_readers "$5"; fi | checked)
    [ "${#cmds[@]}" -gt 1 ] || { echo "no other reader to compare with" >&2; return 0; }
    interleaved --rounds "$rounds" "${cmds[@]}"
}

sizes="${SIZES:-xls xlsx big}"
sizes="${sizes/small/xls xlsx}"
for size in $sizes; do
    case "$size" in
        xls)
            for rows in ${XLS_ROWS:-60000 6000}; do
                compare ".xls, $rows rows x 10" "${ROUNDS:-5}" xls "$rows" "rows$rows.xls"
            done ;;
        xlsx) compare ".xlsx, 200 000 rows x 10" "${ROUNDS:-5}" xlsx 200000 rows200k.xlsx ;;
        big) compare ".xlsx, 2 000 000 rows x 10" "${BIG_ROUNDS:-3}" xlsx 2000000 rows2m.xlsx ;;
        *) echo "unknown size $size (xls, xlsx, big)" >&2; exit 2 ;;
    esac
done
