#!/usr/bin/env bash
# Times the migrator's road (copy of a template tree, overlay, rules file) on a
# generated template of 20 000 files, 5 % of them matched by text rules,
# against one `cp -r` of the tree plus `sed -i` over the matched files through
# `xargs -P` with as many jobs as cores, both pinned to the same cores. After
# checking that both outputs are identical (diff -r), interleaved rounds
# compare medians of wall and processor time (bench/interleaved.py), and the
# worst round's wall ratio (road and pair of the same round); every round
# starts from an empty target with the page cache written back (sync).
#   bench/tamarind_migrate.sh [build-folder]
# Environment: FILES (20000), MATCHED_PERCENT (5), RUNS (7), CORES (2; a count
# or a taskset list, see bench/bench_common.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/bench_common.sh"
build="${1:-$here/../build-rel}"
tool="$build/bench/tamarind_migrate"
[ -x "$tool" ] || { echo "missing $tool (build target tamarind_migrate)" >&2; exit 2; }
files=${FILES:-20000}
percent=${MATCHED_PERCENT:-5}
runs=${RUNS:-7}
bench_cores
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The template (Windows-1251, CR LF), the rules file naming the matched files,
# their list, and an edition without files of its own or a style sheet, so
# that both roads must give the same tree.
/usr/bin/python3 - "$work" "$files" "$percent" <<'PY'
import os, sys
work, files, percent = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
src = os.path.join(work, "shop")
os.makedirs(os.path.join(work, "prog", "lib", "Cobalt", "files"))
body = "".join(f"  <div class=\"row{i}\">Строка {i} шаблона: товар, цена, корзина</div>\r\n" for i in range(40))
every = 100 // percent
matched = []
for n in range(files):
    folder = os.path.join("main" if n % 10 == 0 else f"part{n % 200:03d}", f"group{n % 7}")
    os.makedirs(os.path.join(src, folder), exist_ok=True)
    rel = os.path.join(folder, f"page{n:05d}.tpl")
    text = "<html>\r\n<head><title>@pageTitle@</title></head>\r\n<body>\r\n" + body
    if n % every == 0:
        text += "  <div class=\"basket\">@basket@</div>\r\n"
        matched.append(rel)
    text += "</body>\r\n</html>\r\n"
    with open(os.path.join(src, rel), "wb") as f:
        f.write(text.encode("cp1251"))
with open(os.path.join(work, "matched.txt"), "w") as f:
    f.write("\n".join(matched) + "\n")
with open(os.path.join(work, "prog", "lib", "vars_update.xml"), "wb") as f:
    xml = '<?xml version="1.0" encoding="windows-1251"?>\n<rules><cobalt>\n'
    for rel in matched:
        xml += (f"<template><path>{rel}</path><var><name>@cart@</name><finde>@basket@</finde>"
                f"<insert>replace</insert></var></template>\n")
    xml += "</cobalt></rules>\n"
    f.write(xml.encode("cp1251"))
print(f"template: {files} files, {len(matched)} matched by rules")
PY

ours="$tool $work/shop $work/ours Cobalt $work/prog 2>/dev/null"
pair="cp -r $work/shop $work/pair/shop_Cobalt && cd $work/pair/shop_Cobalt &&
      xargs -P $JOBS -n 25 sed -i 's/@basket@/@cart@/g' <$work/matched.txt"
prepare="rm -rf $work/ours $work/pair && mkdir $work/ours $work/pair && sync"

sh -c "$prepare"
taskset -c "$CORE_LIST" sh -c "$ours"
taskset -c "$CORE_LIST" sh -c "$pair"
diff -r "$work/ours/shop_Cobalt" "$work/pair/shop_Cobalt" >/dev/null || { echo "the outputs differ" >&2; exit 1; }
grep -rl "@cart@" "$work/ours/shop_Cobalt" | wc -l | xargs echo "outputs identical; files converted:"

interleaved --rounds "$runs" --prepare "$prepare" --json "$work/times.json" \
    "tamarind road=$ours" "cp -r + sed -i x$JOBS=$pair"
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
road, pair = json.load(open(sys.argv[1]))
worst = max(r / p for r, p in zip(road['times'], pair['times']))
print(f"ratio road / pair: {road['median'] / pair['median']:.2f} wall, {road['cpu_median'] / pair['cpu_median']:.2f} cpu"
      f" (medians; goal: at most 1.0); worst round {worst:.2f} wall (goal: at most 1.5)")
PY
