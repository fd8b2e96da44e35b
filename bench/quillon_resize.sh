#!/usr/bin/env bash
# The add-in's resize against vipsthumbnail on the same pictures and the same
# single core: 200 generated 12-megapixel JPEGs shrunk into 300 x 300 bounds
# (JPEG quality 90 on both sides), runs interleaved, medians and their ratio.
#   bench/quillon_resize.sh [build-folder] [runs] [count]
# The build folder needs the targets quillon, quillon_host_resize and
# quillon_pictures (a release build); vipsthumbnail comes with libvips-tools.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-gcc}"
runs="${2:-5}"
count="${3:-200}"
lib="$build/quillon/libquillon.so"
host="$build/bench/quillon_host_resize"
make="$build/bench/quillon_pictures"
for f in "$lib" "$host" "$make"; do [ -e "$f" ] || { echo "missing $f" >&2; exit 2; }; done
command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail missing (apt-get install libvips-tools)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$make" "$work" "$count"
pictures=("$work"/photo*.jpg)
core="${BENCH_CORE:-0}"

seconds() {  # command... -> wall seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

ours=()
theirs=()
# One warm-up of each, so both read the files from the page cache.
taskset -c "$core" "$host" "$lib" "${pictures[@]}"
taskset -c "$core" vipsthumbnail -s 300x300 -o '%s_s.jpg[Q=90]' "${pictures[@]}"
for ((i = 0; i < runs; i++)); do
    ours+=("$(seconds taskset -c "$core" "$host" "$lib" "${pictures[@]}")")
    theirs+=("$(seconds taskset -c "$core" vipsthumbnail -s 300x300 -o '%s_s.jpg[Q=90]' "${pictures[@]}")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
m_ours=$(median "${ours[@]}")
m_theirs=$(median "${theirs[@]}")
size=$(vipsheader -f width "$work/photo000_s.jpg")x$(vipsheader -f height "$work/photo000_s.jpg")
echo "pictures: $count, 4000 x 3000 -> $size, core $core, $runs interleaved runs"
echo "add-in ResizeImage: median ${m_ours} s  (runs: ${ours[*]})"
echo "vipsthumbnail:      median ${m_theirs} s  (runs: ${theirs[*]})"
awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN { printf "ratio add-in / vipsthumbnail: %.2f (goal: at most 1.30)\n", a / b }'
