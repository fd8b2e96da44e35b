#!/usr/bin/env bash
# kestrel's picture step against the same work scripted with the vips
# command-line tools and with ImageMagick's convert, each over xargs -P with as
# many jobs as the cores given: per picture three copies (small, full size,
# big), the text watermark on each (saved at quality 100), the small and big
# copies shrunk into 150 x 150 and 300 x 300 (quality 90). Runs interleaved on
# the same cores, medians and their ratios.
#   bench/pictures_step.sh [build-folder] [runs] [count] [cores] [imagemagick-runs]
# cores: a taskset list such as 0,1 (default: all). The build folder needs
# pictures_step and quillon_pictures (a release build).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-gcc}"
runs="${2:-3}"
count="${3:-200}"
cores="${4:-0-$(($(nproc) - 1))}"
imRuns="${5:-$runs}"
ours="$build/bench/pictures_step"
make="$build/bench/quillon_pictures"
convert=/usr/bin/convert  # ImageMagick itself, whatever else PATH holds
for f in "$ours" "$make" "$convert"; do [ -x "$f" ] || { echo "missing $f" >&2; exit 2; }; done
command -v vips >/dev/null || { echo "vips missing (apt-get install libvips-tools)" >&2; exit 2; }
jobs=$(taskset -c "$cores" nproc)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
"$make" "$work/src" "$count"

# The watermark for the vips script: "Orvalis" in Arial 20 pt at 96 dpi, black
# at 90 × 0.004 = 36 % (made once, as the step renders its mask once).
vips text "$work/mask.v" Orvalis --font "Arial 20" --dpi 96
vips linear "$work/mask.v" "$work/alpha.v" 0.36 0 --uchar
vips linear "$work/mask.v" "$work/zero.v" 0 0 --uchar
vips bandjoin "$work/zero.v $work/zero.v $work/zero.v $work/alpha.v" "$work/stamp4.v"
vips copy "$work/stamp4.v" "$work/stamp.v" --interpretation srgb
W=$(vipsheader -f width "$work/src/photo000.jpg"); H=$(vipsheader -f height "$work/src/photo000.jpg")
SW=$(vipsheader -f width "$work/stamp.v"); SH=$(vipsheader -f height "$work/stamp.v")
export W H SW SH work convert

vips_one() {  # picture output-folder
    local b o c
    b=$(basename "$1" .jpg); o="$2"
    cp "$1" "$o/${b}s.jpg"; cp "$1" "$o/${b}_big.jpg"; cp "$1" "$o/$b.jpg"
    for c in "${b}s" "${b}_big" "$b"; do
        vips composite2 "$o/$c.jpg" "$work/stamp.v" "$o/$c.t.jpg[Q=100]" over --x $((W - SW - 2)) --y $((H - SH - 2))
        mv "$o/$c.t.jpg" "$o/$c.jpg"
    done
    vips thumbnail "$o/${b}s.jpg" "$o/${b}s.t.jpg[Q=90]" 150 && mv "$o/${b}s.t.jpg" "$o/${b}s.jpg"
    vips thumbnail "$o/$b.jpg" "$o/$b.t.jpg[Q=90]" 300 && mv "$o/$b.t.jpg" "$o/$b.jpg"
}
magick_one() {  # picture output-folder
    local b o c
    b=$(basename "$1" .jpg); o="$2"
    cp "$1" "$o/${b}s.jpg"; cp "$1" "$o/${b}_big.jpg"; cp "$1" "$o/$b.jpg"
    for c in "${b}s" "${b}_big" "$b"; do
        "$convert" "$o/$c.jpg" -gravity SouthEast -font Liberation-Sans -pointsize 27 -fill 'rgba(0,0,0,0.36)' \
            -annotate +2+2 Orvalis -quality 100 "$o/$c.jpg"
    done
    "$convert" "$o/${b}s.jpg" -filter Catrom -resize 150x150 -quality 90 "$o/${b}s.jpg"
    "$convert" "$o/$b.jpg" -filter Catrom -resize 300x300 -quality 90 "$o/$b.jpg"
}
export -f vips_one magick_one

seconds() {  # command... -> wall seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", b - a }'
}
fresh() { rm -rf "$work/out"; mkdir -p "$work/out/Image01"; }
run_ours() { fresh; taskset -c "$cores" "$ours" "$work/src" "$work/out"; }
run_vips() {
    fresh
    ls "$work"/src/*.jpg | taskset -c "$cores" xargs -P "$jobs" -I{} bash -c 'vips_one "$1" "$2"' _ {} "$work/out/Image01"
}
run_magick() {
    fresh
    ls "$work"/src/*.jpg | taskset -c "$cores" xargs -P "$jobs" -I{} bash -c 'magick_one "$1" "$2"' _ {} "$work/out/Image01"
}

t_ours=(); t_vips=(); t_magick=()
for ((i = 0; i < runs; i++)); do
    t_ours+=("$(seconds run_ours)")
    t_vips+=("$(seconds run_vips)")
    if ((i < imRuns)); then t_magick+=("$(seconds run_magick)"); fi
done
fresh
/usr/bin/time -o "$work/peak" -f %M taskset -c "$cores" "$ours" "$work/src" "$work/out" >/dev/null 2>&1
peak=$(tail -1 "$work/peak")
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
m_ours=$(median "${t_ours[@]}"); m_vips=$(median "${t_vips[@]}"); m_magick=$(median "${t_magick[@]}")
echo "pictures: $count of ${W} x ${H}, cores $cores ($jobs jobs / workers), $runs interleaved runs ($imRuns of ImageMagick)"
echo "picture step:  median ${m_ours} s  (runs: ${t_ours[*]})"
echo "vips script:   median ${m_vips} s  (runs: ${t_vips[*]})"
echo "ImageMagick:   median ${m_magick} s  (runs: ${t_magick[*]})"
awk -v a="$m_ours" -v b="$m_vips" -v c="$m_magick" -v p="$peak" -v j="$jobs" 'BEGIN {
    printf "vips script / step: %.2f (goal: at least 1.5)\n", b / a
    printf "ImageMagick / step: %.2f (goal: at least 4)\n", c / a
    printf "step peak resident: %d MB in all, %.0f MB per worker (goal: under 150)\n", p / 1024, p / 1024 / j }'
