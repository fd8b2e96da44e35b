#!/usr/bin/env bash
# Times the SQL writer's whole road (price list read, mapped, cleaned, written
# as upload files of 100 products) on a 1 000 000-line CSV against an awk
# program that writes the same files from the same CSV (gawk and mawk), after
# checking that the outputs are identical: interleaved rounds, medians
# compared (bench/interleaved.py).
#   bench/sql_write.sh [build-folder]
# The build folder needs the target sql_write (a release build, e.g.
# cmake -B build-rel -DCMAKE_BUILD_TYPE=Release -DKIT_SANITIZE=OFF).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-rel}"
tool="$build/bench/sql_write"
[ -x "$tool" ] || { echo "missing $tool (build target sql_write)" >&2; exit 2; }
products=${PRODUCTS:-1000000}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# article;name;description;price with a decimal comma;quantity;category (cp1251)
/usr/bin/python3 - "$work/price.csv" "$products" <<'PY'
import sys
with open(sys.argv[1], "w", encoding="cp1251", newline="\r\n") as f:
    for i in range(1, int(sys.argv[2]) + 1):
        f.write(f"A{i:07d};Товар номер {i};Описание товара {i} для магазина;{i % 5000},{i % 100:02d};{i % 7};{i % 300 + 1}\n")
PY

mkdir -p "$work/ours" "$work/awk" "$work/mawk"
"$tool" "$work/price.csv" "$work/ours" >/dev/null
LC_ALL=C awk -F';' -v out="$work/awk" -v n=100 -f "$here/sql_write.awk" "$work/price.csv"
diff -rq "$work/ours" "$work/awk" >/dev/null || { echo "the outputs differ" >&2; diff -r "$work/ours" "$work/awk" | head >&2; exit 1; }
echo "outputs identical: $(ls "$work/ours" | wc -l) files, $(cat "$work/ours"/*.sql | wc -c) bytes"

cmds=("sql_write=$tool $work/price.csv $work/ours"
      "gawk=LC_ALL=C awk -F';' -v out=$work/awk -v n=100 -f $here/sql_write.awk $work/price.csv")
if command -v mawk >/dev/null; then
    cmds+=("mawk=mawk -F';' -v out=$work/mawk -v n=100 -f $here/sql_write.awk $work/price.csv")
fi
# Every run writes into empty folders (rewriting 10 000 existing files costs
# the file system more than writing them). The programs take turns round by
# round, and medians are compared: a change in the machine's load touches all
# of them alike.
prepare="rm -rf $work/ours $work/awk $work/mawk && mkdir $work/ours $work/awk $work/mawk"
/usr/bin/python3 "$here/interleaved.py" --rounds "${RUNS:-7}" --prepare "$prepare" --json "$work/times.json" "${cmds[@]}"
/usr/bin/python3 - "$work/times.json" "$products" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))
n = int(sys.argv[2])
ours = res[0]["median"]
print(f"sql_write (read, clean, write): {n / ours:,.0f} products/s (median)")
for r in res[1:]:
    print(f"{r['name']}: {n / r['median']:,.0f} products/s; sql_write is {r['median'] / ours:.2f}x as fast (medians)")
PY
