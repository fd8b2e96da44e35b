#!/usr/bin/env bash
# Times a whole YML run (catalogue read, offers mapped, cleaned and written as
# upload files of 100 products, "tree.sql"; no preview, no pictures) against
# `xmllint --stream --noout` over the same generated Windows-1251 catalogue,
# both pinned to the same cores (xmllint reads one file on one thread; there
# is nothing a user could split). xmllint writes nothing to compare, so the
# check is that both read the whole catalogue: our run wrote every offer as a
# product, and xmllint's stream reader finds the same number of offers in it.
# Then interleaved rounds compare medians of wall and processor time and the
# peak memory (bench/interleaved.py). The generated files are deleted at the
# end.
#   bench/yml_read.sh [build-folder]
# Environment: OFFERS (1000000, ~1 GB), RUNS (5), CORES (2; a count or a
# taskset list, see bench/bench_common.sh).
# The build folder needs the target yml_read (a release build).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/bench_common.sh"
build="${1:-$here/../build-rel}"
tool="$build/bench/yml_read"
[ -x "$tool" ] || { echo "missing $tool (build target yml_read)" >&2; exit 2; }
command -v xmllint >/dev/null || { echo "xmllint is missing (libxml2-utils)" >&2; exit 2; }
offers=${OFFERS:-1000000}
bench_cores
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_yml_catalogue.py" "$work/catalogue.xml" "$offers"
echo "catalogue: $offers offers, $(stat -c %s "$work/catalogue.xml") bytes"

prepare="rm -rf $work/out $work/yml && mkdir $work/out"
sh -c "$prepare"
taskset -c "$CORE_LIST" "$tool" "$work/catalogue.xml" "$work/out" "$work/yml" >"$work/ours.txt"
cat "$work/ours.txt"
grep -q "^products=$offers " "$work/ours.txt" || { echo "yml_read did not write all $offers offers" >&2; exit 1; }
counted=$(taskset -c "$CORE_LIST" xmllint --stream --noout --pattern /yml_catalog/shop/offers/offer \
          "$work/catalogue.xml" 2>&1 | grep -c '^Node /yml_catalog/shop/offers/offer matches')
[ "$counted" -eq "$offers" ] || { echo "xmllint found $counted offers, not $offers" >&2; exit 1; }
echo "both read the whole catalogue: $offers offers; written: $(ls "$work/out" | wc -l) files," \
     "$(cat "$work/out"/*.sql | wc -c) bytes"

interleaved --rounds "${RUNS:-5}" --prepare "$prepare" --json "$work/times.json" \
    "yml_read=$tool $work/catalogue.xml $work/out $work/yml" \
    "xmllint=xmllint --stream --noout $work/catalogue.xml"
/usr/bin/python3 - "$work/times.json" "$(stat -c %s "$work/catalogue.xml")" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))
size = int(sys.argv[2]) / 2**20
for r in res:
    print(f"{r['name']}: {size / r['median']:,.0f} MiB/s (median wall), peak memory {r['peak_mib']:.1f} MiB")
print(f"ratio yml_read / xmllint (median wall): {res[0]['median'] / res[1]['median']:.2f}")
PY
