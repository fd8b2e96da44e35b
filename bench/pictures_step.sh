#!/usr/bin/env bash
# kestrel's picture step against the same work scripted with the vips
# command-line tools and with ImageMagick's convert. Per picture, as the step
# does it: one watermark (the text "Orvalis", black at 36 %, in the
# bottom-right corner) drawn once on the decoded picture; the full-size copy
# written from it at quality 100; the big and the small copy shrunk from it to
# the sizes the step makes (4000 x 3000 gives 300 x 225 and 150 x 112: the
# integer rule; the tools' own rounding would give 113, so they are given the
# exact size) at quality 90; every copy 2 x 2 chroma subsampled, without
# metadata. The step runs as one process with a worker per core; each peer as
# a user would spread it: xargs -P over the cores, one picture per call, the
# tool's own thread pool set to one (VIPS_CONCURRENCY=1; MAGICK_THREAD_LIMIT=1
# and -limit thread 1). Everything is pinned to the same cores. The copies are
# checked first (names, sizes, quality and subsampling of every copy of every
# side), then interleaved rounds compare medians of wall and processor time;
# then the peak memory of one worker of the step (the step on one core).
# Last, the step's peak memory on large pictures: BIG pictures of 10000 x
# 10000 (100 megapixels, the most the step takes), the same work, a worker per
# core; the workers reserve each picture's memory in the process's picture
# budget, so the peak stays below 1.5 GiB whatever the number of cores.
#   bench/pictures_step.sh [build-folder]
# Environment: RUNS (3), COUNT (200 pictures), CORES (2; a count or a taskset
# list, see bench/bench_common.sh), PEERS ("vips magick"; either may be left
# out), BIG (12 pictures; 0 leaves the part out), PARTS ("compare big"; either
# may be left out), BEFORE (a pictures_step of another build, run beside ours
# in the rounds of both parts, its copies checked like ours), SIZE (the
# compared pictures' width and height, "4000 3000"). The build folder needs
# pictures_step and quillon_pictures (a release build); the peers come with
# libvips-tools and imagemagick.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/bench_common.sh"
build="${1:-$here/../build-rel}"
runs="${RUNS:-3}"
count="${COUNT:-200}"
ours="$build/bench/pictures_step"
make="$build/bench/quillon_pictures"
for f in "$ours" "$make"; do [ -x "$f" ] || { echo "missing $f" >&2; exit 2; }; done
command -v vips >/dev/null || { echo "vips missing (apt-get install libvips-tools)" >&2; exit 2; }
find_imagemagick
[ -n "$MAGICK_CONVERT" ] && [ -n "$MAGICK_IDENTIFY" ] ||
    { echo "ImageMagick's convert or identify is missing (apt-get install imagemagick)" >&2; exit 2; }
bench_cores
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
parts=" ${PARTS:-compare big} "
big="${BIG:-12}"

# The peak on large pictures: the step with a worker per core (and BEFORE
# beside it), RUNS interleaved rounds; the copies are checked first.
big_part() {
    [ "$big" -gt 0 ] || return 0
    mkdir -p "$work/big"
    "$make" "$work/big" "$big" 10000 10000
    local out="$work/bigout/Image01" fresh="rm -rf $work/bigout && mkdir -p $work/bigout/Image01"
    local cmds=("step=$ours $work/big $work/bigout 2>/dev/null")
    if [ -n "${BEFORE:-}" ]; then
        [ -x "$BEFORE" ] || { echo "missing $BEFORE" >&2; exit 2; }
        cmds+=("step before=$BEFORE $work/big $work/bigout 2>/dev/null")
    fi
    local c
    for c in "${cmds[@]}"; do
        sh -c "$fresh"
        taskset -c "$CORE_LIST" sh -c "${c#*=}" >/dev/null || { echo "failed: ${c%%=*}" >&2; exit 1; }
        [ "$(find "$out" -name '*.jpg' | wc -l)" -eq $((3 * big)) ] ||
            { echo "${c%%=*} wrote $(find "$out" -name '*.jpg' | wc -l) of $((3 * big)) copies" >&2; exit 1; }
    done
    echo "large pictures: $big of 10000 x 10000 (100 megapixels), the same work; $JOBS workers"
    interleaved --rounds "$runs" --prepare "$fresh" --json "$work/big.json" "${cmds[@]}"
    /usr/bin/python3 - "$work/big.json" <<'PY'
import json, sys
goal = 1536
for r in json.load(open(sys.argv[1])):
    most = max(r["peaks_mib"])
    print(f"{r['name']}: peak resident {most:.0f} MiB at most over the rounds "
          f"({'below' if most < goal else 'ABOVE'} the goal of {goal} MiB), wall {r['median']:.1f} s (median)")
PY
}

if [[ "$parts" != *" compare "* ]]; then
    big_part
    exit 0
fi
mkdir -p "$work/src"
"$make" "$work/src" "$count" ${SIZE:-4000 3000}

# The copies' sizes, by the step's rule (for 4000 x 3000 into 150 x 150 and
# 300 x 300): the width bound, the height bound x h div w.
W=$(vipsheader -f width "$work/src/photo000.jpg"); H=$(vipsheader -f height "$work/src/photo000.jpg")
SW=150; SH=$((150 * H / W)); BW=300; BH=$((300 * H / W))
# The watermark, made once as the step renders its mask once: "Orvalis" in
# Arial 20 pt at 96 dpi with 2 pixels of room around it, black at
# 90 x 0.004 = 36 %, put in the bottom-right corner. The same stamp for both
# peers (vips' .v for vips, PNG for ImageMagick).
vips text "$work/text.v" Orvalis --font "Arial 20" --dpi 96
TW=$(( $(vipsheader -f width "$work/text.v") + 4 )); TH=$(( $(vipsheader -f height "$work/text.v") + 4 ))
vips embed "$work/text.v" "$work/mask.v" 2 2 "$TW" "$TH"
vips linear "$work/mask.v" "$work/alpha.v" 0.36 0 --uchar
vips linear "$work/mask.v" "$work/zero.v" 0 0 --uchar
vips bandjoin "$work/zero.v $work/zero.v $work/zero.v $work/alpha.v" "$work/stamp4.v"
vips copy "$work/stamp4.v" "$work/stamp.v" --interpretation srgb
vips copy "$work/stamp.v" "$work/stamp.png"
X=$((W - TW)); Y=$((H - TH))

# One picture each: <picture> <output folder>.
cat >"$work/vips_one.sh" <<SH
b=\$(basename "\$1" .jpg); o="\$2"
vips composite2 "\$1" $work/stamp.v "\$o/\${b}_big.jpg[Q=100,subsample-mode=on,strip]" over --x $X --y $Y
vips thumbnail "\$o/\${b}_big.jpg" "\$o/\$b.jpg[Q=90,subsample-mode=on,strip]" $BW --height $BH --size force
vips thumbnail "\$o/\${b}_big.jpg" "\$o/\${b}s.jpg[Q=90,subsample-mode=on,strip]" $SW --height $SH --size force
SH
cat >"$work/magick_one.sh" <<SH
b=\$(basename "\$1" .jpg); o="\$2"
$MAGICK_CONVERT -limit thread 1 "\$1" $work/stamp.png -geometry +$X+$Y -composite -strip -sampling-factor 2x2 \\
    -filter Catrom \\( +clone -resize ${BW}x${BH}! -quality 90 -write "\$o/\$b.jpg" +delete \\) \\
    \\( +clone -resize ${SW}x${SH}! -quality 90 -write "\$o/\${b}s.jpg" +delete \\) \\
    -quality 100 "\$o/\${b}_big.jpg"
SH
list="find $work/src -name 'photo???.jpg' | sort"
out="$work/out/Image01"
step_cmd="$ours $work/src $work/out 2>/dev/null"
vips_cmd="$list | VIPS_CONCURRENCY=1 xargs -P $JOBS -I{} sh $work/vips_one.sh {} $out"
magick_cmd="$list | MAGICK_THREAD_LIMIT=1 xargs -P $JOBS -I{} sh $work/magick_one.sh {} $out"
fresh="rm -rf $work/out && mkdir -p $out"

check() {  # name command
    sh -c "$fresh"
    taskset -c "$CORE_LIST" sh -c "$2" 2>"$work/err" >/dev/null || { cat "$work/err" >&2; exit 1; }
    jpeg_facts "$out"/* >"$work/$1.txt"
}
check step "$step_cmd"
[ "$(wc -l <"$work/step.txt")" -eq $((3 * count)) ] ||
    { echo "the step wrote $(wc -l <"$work/step.txt") of $((3 * count)) copies" >&2; exit 1; }
if [ -n "${BEFORE:-}" ]; then
    [ -x "$BEFORE" ] || { echo "missing $BEFORE" >&2; exit 2; }
    before_cmd="$BEFORE $work/src $work/out 2>/dev/null"
    check before "$before_cmd"
    diff "$work/step.txt" "$work/before.txt" >&2 ||
        { echo "the copies of the step and of the step before differ" >&2; exit 1; }
fi
read -r -a peers <<<"${PEERS:-vips magick}"
for p in "${peers[@]}"; do
    cmd="${p}_cmd"; check "$p" "${!cmd}"
    diff "$work/step.txt" "$work/$p.txt" >&2 ||
        { echo "the copies of the step and of $p differ (name, width, height, quality, subsampling)" >&2; exit 1; }
done
echo "copies agree (step, ${peers[*]}): $count pictures of $W x $H, each:"
grep '^photo000' "$work/step.txt" | sed 's/^/    /'
echo "    (name, width, height, quality, chroma subsampling); $JOBS workers / xargs -P $JOBS"

declare -A title=([vips]="vips script" [magick]="imagemagick")
cmds=("step=$step_cmd")
[ -z "${BEFORE:-}" ] || cmds+=("step before=$before_cmd")
for p in "${peers[@]}"; do cmd="${p}_cmd"; cmds+=("${title[$p]}=${!cmd}"); done
interleaved --rounds "$runs" --prepare "$fresh" --json "$work/times.json" "${cmds[@]}"

# One worker of the step: the step with one worker, alone on the first of the
# cores.
sh -c "$fresh"
/usr/bin/time -o "$work/peak" -f %M taskset -c "${CORE_LIST%%,*}" "$ours" "$work/src" "$work/out" 1 >/dev/null 2>&1
/usr/bin/python3 - "$work/times.json" "$(tail -1 "$work/peak")" "$JOBS" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))
one = int(sys.argv[2]) / 1024
jobs = int(sys.argv[3])
step = res[0]
for r in res[1:]:
    print(f"{r['name']} / step: {r['median'] / step['median']:.2f} wall, {r['cpu_median'] / step['cpu_median']:.2f} cpu"
          f" (medians; peak of one {r['name']} process {r['peak_mib']:.0f} MiB)")
print(f"step peak resident: {one:.0f} MiB with one worker (goal: under 150 MB a worker); "
      f"{step['peak_mib']:.0f} MiB with {jobs} workers, {step['peak_mib'] / jobs:.0f} MiB a worker")
PY

if [[ "$parts" == *" big "* ]]; then
    rm -rf "$work/src" "$work/out"
    big_part
fi
