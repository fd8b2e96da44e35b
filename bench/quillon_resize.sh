#!/usr/bin/env bash
# The add-in's resize against vipsthumbnail on the same pictures and the same
# cores: generated 12-megapixel JPEGs shrunk into 300 x 300 bounds, written as
# <name>_s.jpg at quality 90 with 2 x 2 chroma subsampling and no metadata on
# both sides. On N cores (CORES) each side runs as N processes over xargs -P,
# each process a share of the pictures: ours as N hosts calling ResizeImage in
# a loop (as N host sessions would), the peer as N vipsthumbnail calls; libvips'
# own thread pool is one thread on both sides (VIPS_CONCURRENCY=1). The copies
# are checked to agree first (size, quality and subsampling of every one), then
# interleaved rounds compare medians of wall and processor time.
#   bench/quillon_resize.sh [build-folder]
# Environment: RUNS (5), COUNT (200 pictures), CORES (2; a count or a taskset
# list, see bench/bench_common.sh; CORES=1 is the single-core comparison).
# The build folder needs the targets quillon, quillon_host_resize and
# quillon_pictures (a release build); vipsthumbnail comes with libvips-tools,
# identify (for the check) with imagemagick.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/bench_common.sh"
build="${1:-$here/../build-rel}"
runs="${RUNS:-5}"
count="${COUNT:-200}"
lib="$build/quillon/libquillon.so"
host="$build/bench/quillon_host_resize"
make="$build/bench/quillon_pictures"
for f in "$lib" "$host" "$make"; do [ -e "$f" ] || { echo "missing $f" >&2; exit 2; }; done
command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail missing (apt-get install libvips-tools)" >&2; exit 2; }
find_imagemagick
[ -n "$MAGICK_IDENTIFY" ] || { echo "ImageMagick's identify is missing (apt-get install imagemagick)" >&2; exit 2; }
bench_cores
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
"$make" "$work/src" "$count"
per=$(( (count + JOBS - 1) / JOBS ))  # pictures per process
list="find $work/src -name 'photo???.jpg' -print0 | sort -z"
ours="$list | VIPS_CONCURRENCY=1 xargs -0 -P $JOBS -n $per $host $lib"
vips="$list | VIPS_CONCURRENCY=1 xargs -0 -P $JOBS -n $per vipsthumbnail -s 300x300 -o '%s_s.jpg[Q=90,subsample-mode=on,strip]'"
clean="rm -f $work/src/*_s.jpg"

sh -c "$clean"; taskset -c "$CORE_LIST" sh -c "$ours"; jpeg_facts "$work"/src/*_s.jpg >"$work/ours.txt"
sh -c "$clean"; taskset -c "$CORE_LIST" sh -c "$vips"; jpeg_facts "$work"/src/*_s.jpg >"$work/vips.txt"
[ "$(wc -l <"$work/ours.txt")" -eq "$count" ] || { echo "ours wrote $(wc -l <"$work/ours.txt") of $count copies" >&2; exit 1; }
diff "$work/ours.txt" "$work/vips.txt" >&2 || { echo "the copies differ (name, width, height, quality, subsampling)" >&2; exit 1; }
read -r _ w h q sampling <"$work/ours.txt"
echo "copies agree: $count, each ${w} x ${h}, quality $q, sampling $sampling; $JOBS processes a side, $per pictures each"

interleaved --rounds "$runs" --prepare "$clean" --json "$work/times.json" "add-in=$ours" "vipsthumbnail=$vips"
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
ours, vips = json.load(open(sys.argv[1]))
print(f"ratio add-in / vipsthumbnail: {ours['median'] / vips['median']:.2f} wall, "
      f"{ours['cpu_median'] / vips['cpu_median']:.2f} cpu (medians; goal: at most 1.30)")
PY
