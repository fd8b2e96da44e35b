#!/usr/bin/env bash
# Times a whole YML run (catalogue read, offers mapped, cleaned and written as
# upload files of 100 products, "tree.sql"; no preview, no pictures) against
# `xmllint --stream --noout` over the same generated Windows-1251 catalogue.
# The two run interleaved, RUNS times each; the medians, their ratio and each
# one's peak memory are printed. The generated files are deleted at the end.
#   bench/yml_read.sh [build-folder]          (OFFERS=1000000 by default, ~1 GB)
# The build folder needs the target yml_read (a release build without
# sanitizers, e.g. the GCC build).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-gcc}"
tool="$build/bench/yml_read"
[ -x "$tool" ] || { echo "missing $tool (build target yml_read)" >&2; exit 2; }
command -v xmllint >/dev/null || { echo "xmllint is missing (libxml2-utils)" >&2; exit 2; }
offers=${OFFERS:-1000000}
runs=${RUNS:-5}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_yml_catalogue.py" "$work/catalogue.xml" "$offers"
echo "catalogue: $offers offers, $(stat -c %s "$work/catalogue.xml") bytes"

ours=()
lint=()
for i in $(seq "$runs"); do
    rm -rf "$work/out" "$work/yml" && mkdir "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/t" "$tool" "$work/catalogue.xml" "$work/out" "$work/yml" >/dev/null
    ours+=("$(cat "$work/t")")
    /usr/bin/time -f "%e %M" -o "$work/t" xmllint --stream --noout "$work/catalogue.xml"
    lint+=("$(cat "$work/t")")
done
echo "written: $(ls "$work/out" | wc -l) files, $(cat "$work/out"/*.sql | wc -c) bytes"
/usr/bin/python3 - "${ours[*]}" "${lint[*]}" <<'PY'
import statistics, sys
def parse(s):
    v = s.split()
    return [float(x) for x in v[0::2]], [int(x) for x in v[1::2]]
ot, om = parse(sys.argv[1])
lt, lm = parse(sys.argv[2])
o, l = statistics.median(ot), statistics.median(lt)
print(f"yml_read: median {o:.2f} s (runs {', '.join(f'{t:.2f}' for t in ot)}), peak memory {max(om) / 1024:.1f} MB")
print(f"xmllint --stream --noout: median {l:.2f} s (runs {', '.join(f'{t:.2f}' for t in lt)}), peak memory {max(lm) / 1024:.1f} MB")
print(f"ratio yml_read / xmllint: {o / l:.2f}")
PY
