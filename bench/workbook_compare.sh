#!/usr/bin/env bash
# Compares the workbook readers with what a user would pick instead, in one
# interleaved run each (medians, ratios to ours, peak memory):
#   .xls  60 000 x 10:               ours against python3-xlrd
#   .xlsx 200 000 and 2 000 000 x 10: ours against xlsx2csv, openpyxl's
#                                     read-only mode and SheetJS
# Each reader turns the first sheet into CSV; the row counts are checked to
# agree first (not for the 2 000 000-row book, where that would take another
# run of each: SheetJS reads that book as an empty sheet, 0 rows, and exits
# without an error, so its time there is no reader's time to compare with). The other readers are installed for this only:
#   apt-get install xlsx2csv python3-xlrd python3-openpyxl nodejs npm
#   npm install --prefix <folder> xlsx      (SheetJS), then SHEETJS=<folder>/node_modules
#   bench/workbook_compare.sh [build-folder]
# ROUNDS (default 5; BIG_ROUNDS for the 2 000 000-row book, default 3) and
# SIZES ("small big" by default) change what runs; BASELINE=<build-folder>
# adds an earlier build of ours to the .xlsx runs, as "before".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-rel}"
tool="$build/bench/workbook_read"
[ -x "$tool" ] || { echo "missing $tool (build target workbook_read)" >&2; exit 2; }
sheetjs="${SHEETJS:-$build/bench-node/node_modules}"
work="${WORK:-$(mktemp -d)}"
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
readers="$here/readers"
py=/usr/bin/python3

make() {  # kind rows file
    [ -s "$work/$3" ] || $py "$here/make_price_lists.py" "$1" "$2" "$work/$3"
}
same_rows() {  # file command...
    local file="$1"; shift
    local ours theirs
    ours="$("$tool" "$work/$file" | wc -l)"
    for cmd in "$@"; do
        theirs="$(sh -c "$cmd" 2>/dev/null | wc -l)"
        # SheetJS leaves out the last line break.
        [ "$theirs" -eq "$ours" ] || [ "$((theirs + 1))" -eq "$ours" ] ||
            { echo "row counts differ: ours $ours, $theirs from: $cmd" >&2; exit 1; }
    done
}
xlsx_readers() {  # file
    echo "ours=$tool $work/$1"
    [ -z "${BASELINE:-}" ] || echo "before=$BASELINE/bench/workbook_read $work/$1"
    echo "xlsx2csv=xlsx2csv $work/$1"
    echo "openpyxl=$py $readers/openpyxl_csv.py $work/$1 2>/dev/null"
    echo "sheetjs=NODE_PATH=$sheetjs node --max-old-space-size=16000 $readers/sheetjs_csv.js $work/$1"
}

for size in ${SIZES:-small big}; do
    if [ "$size" = small ]; then
        make xls 60000 rows60k.xls
        same_rows rows60k.xls "$py $readers/xlrd_csv.py $work/rows60k.xls"
        echo "== .xls, 60 000 rows x 10"
        $py "$here/interleaved.py" --rounds "${ROUNDS:-5}" "ours=$tool $work/rows60k.xls" \
            "xlrd=$py $readers/xlrd_csv.py $work/rows60k.xls"
        make xlsx 200000 rows200k.xlsx
        mapfile -t cmds < <(xlsx_readers rows200k.xlsx)
        same_rows rows200k.xlsx "${cmds[@]#*=}"
        echo "== .xlsx, 200 000 rows x 10"
        $py "$here/interleaved.py" --rounds "${ROUNDS:-5}" "${cmds[@]}"
    else
        make xlsx 2000000 rows2m.xlsx
        mapfile -t cmds < <(xlsx_readers rows2m.xlsx)
        echo "== .xlsx, 2 000 000 rows x 10"
        $py "$here/interleaved.py" --rounds "${BIG_ROUNDS:-3}" "${cmds[@]}"
    fi
done
