#!/usr/bin/env bash
# kestrel's picture lookup in whole local runs (preview off, the template
# "articul*.*", conversion off): a price list of PRODUCTS rows (articles A1,
# A2, ...) against a picture folder of PICTURES files named by article
# (A<k>.jpg, spread over the list), and the same run against an empty picture
# folder. The runs' picture step finds and names each product's pictures as
# the program's step does and copies nothing (pictures_run lookup), so what
# the folder adds is the lookup alone. Interleaved rounds on the same cores;
# the goal: no more than 10 % over the run against the empty folder.
# Then the lookup alone (the time spent in the step) for growing numbers of
# products and pictures: with a lookup that grows with products + pictures,
# the time per product + picture stays level.
#   bench/pictures_lookup.sh [build-folder]
# Environment: RUNS (5), PRODUCTS (100000), PICTURES (3000), CORES (1; a
# count or a taskset list, see bench/bench_common.sh), SIZES (the table's
# "products:pictures" pairs), BEFORE (a pictures_run of another build, run
# beside ours: in the rounds, and in the table up to BEFORE_MOST products x
# pictures, 4e8 by default). The build folder needs pictures_run (a release
# build).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/bench_common.sh"
build="${1:-$here/../build-rel}"
runs="${RUNS:-5}"
products="${PRODUCTS:-100000}"
pictures="${PICTURES:-3000}"
ours="$build/bench/pictures_run"
[ -x "$ours" ] || { echo "missing $ours" >&2; exit 2; }
if [ -n "${BEFORE:-}" ]; then [ -x "$BEFORE" ] || { echo "missing $BEFORE" >&2; exit 2; }; fi
CORES="${CORES:-1}" bench_cores
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# make <products> <pictures> <folder>: the price list <folder>/list.csv and
# the picture folder <folder>/pics (empty files: the lookup reads names only).
# Pictures beyond the products' number are named for no product (B<n>.jpg).
make() {
    /usr/bin/python3 - "$@" <<'PY'
import os, sys
products, pictures, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
os.makedirs(folder + "/pics", exist_ok=True)
with open(folder + "/list.csv", "wb") as f:
    for i in range(1, products + 1):
        f.write(("A%d;Стул офисный №%d;Мягкое сиденье;12;1 250,50;%d\r\n" % (i, i, i % 40)).encode("cp1251"))
named = min(pictures, products)
step = products / named if named else 1
for j in range(named):
    open("%s/pics/A%d.jpg" % (folder, 1 + int(j * step)), "wb").close()
for j in range(pictures - named):
    open("%s/pics/B%d.jpg" % (folder, j), "wb").close()
PY
}

# lookup <binary> <folder>: the seconds the run's lookup took.
lookup() {
    rm -rf "$2/out"
    taskset -c "$CORE_LIST" "$1" "$2/list.csv" "$2/pics" "$2/out" lookup 2>"$2/said" >/dev/null ||
        { cat "$2/said" >&2; exit 1; }
    sed -n 's/^lookup: \([0-9.]*\) s$/\1/p' "$2/said"
}

# The run against the folder and against an empty one; the copies it would
# make checked first (3 for each picture named by a product).
make "$products" "$pictures" "$work/full"
make "$products" 0 "$work/empty"
for c in "$ours" ${BEFORE:-}; do
    rm -rf "$work/full/out"
    "$c" "$work/full/list.csv" "$work/full/pics" "$work/full/out" lookup 2>"$work/said" >/dev/null ||
        { cat "$work/said" >&2; exit 1; }
    expect="completed: $products rows, $((3 * (pictures < products ? pictures : products))) picture copies"
    grep -q "^$expect" "$work/said" || { echo "$c: $(head -1 "$work/said"), not $expect" >&2; exit 1; }
done
echo "$products products; $pictures pictures named by article against an empty picture folder"
run() {  # binary folder
    echo "$1 $work/$2/list.csv $work/$2/pics $work/$2/out lookup 2>/dev/null"
}
cmds=("pictures=$(run "$ours" full)" "empty folder=$(run "$ours" empty)")
[ -z "${BEFORE:-}" ] || cmds+=("pictures, before=$(run "$BEFORE" full)" "empty folder, before=$(run "$BEFORE" empty)")
interleaved --rounds "$runs" --prepare "rm -rf $work/full/out $work/empty/out" --json "$work/times.json" "${cmds[@]}"
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["name"]: x for x in json.load(open(sys.argv[1]))}
def say(full, empty):
    over = r[full]["median"] / r[empty]["median"] - 1
    cpu = r[full]["cpu_median"] / r[empty]["cpu_median"] - 1
    print(f"{full}: {100 * over:+.1f} % wall, {100 * cpu:+.1f} % cpu over the {empty} "
          f"({'within' if over <= 0.10 else 'ABOVE'} the goal of 10 %)")
say("pictures", "empty folder")
if "pictures, before" in r:
    say("pictures, before", "empty folder, before")
PY

# The lookup alone as products and pictures grow.
echo
echo "the lookup alone (seconds in the run's picture step; one run each, cores $CORE_LIST)"
printf '%10s %10s %12s %16s %12s %16s\n' products pictures "lookup s" "us/(prod+pic)" "before s" "us/(prod+pic)"
for size in ${SIZES:-25000:25000 50000:50000 100000:100000 100000:3000 200000:3000 25000:1000 25000:10000}; do
    p="${size%%:*}"; n="${size##*:}"
    rm -rf "$work/size"
    make "$p" "$n" "$work/size"
    ours_s="$(lookup "$ours" "$work/size")"
    before_s="-"
    if [ -n "${BEFORE:-}" ] && [ "$((p * n))" -le "${BEFORE_MOST:-400000000}" ]; then
        before_s="$(lookup "$BEFORE" "$work/size")"
    fi
    /usr/bin/python3 - "$p" "$n" "$ours_s" "$before_s" <<'PY'
import sys
p, n, ours, before = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
per = lambda s: f"{1e6 * float(s) / (p + n):.2f}" if s != "-" else "-"
print(f"{p:>10} {n:>10} {ours:>12.3f} {per(ours):>16} {before:>12} {per(before):>16}")
PY
done
