# Sourced by the benchmark scripts (after `here` is set to this folder).
#
# CORES: the cores every command of a comparison is pinned to, ours and the
# peers alike: a count (2 by default; that many of the cores this shell may
# use, one per physical core first) or a taskset list such as 0,2 or 4-7.
# Sets CORE_LIST (the list) and JOBS (how many cores it holds: the process or
# xargs -P count of a peer that a user would spread over the cores).
bench_cores() {
    CORE_LIST="$(/usr/bin/python3 "$here/cores.py" "${CORES:-2}")" || exit 2
    JOBS="$(taskset -c "$CORE_LIST" nproc)"
}

# interleaved.py with the cores applied to every command.
interleaved() {
    /usr/bin/python3 "$here/interleaved.py" --cores "$CORE_LIST" "$@"
}

# ImageMagick's convert and identify, found by name and checked to be
# ImageMagick (Debian installs them as convert-im6.q16 and identify-im6.q16
# too; a `convert` first on PATH may be GraphicsMagick or a wrapper). Sets
# MAGICK_CONVERT and MAGICK_IDENTIFY (commands, maybe of two words); empty
# when there is none.
find_imagemagick() {
    MAGICK_CONVERT=""; MAGICK_IDENTIFY=""
    local c
    if command -v magick >/dev/null && magick -version 2>/dev/null | grep -q ImageMagick; then
        MAGICK_CONVERT="magick"; MAGICK_IDENTIFY="magick identify"; return
    fi
    for c in convert-im6.q16 convert-im6.q16hdri convert-im6.q8 convert-im6 convert; do
        if command -v "$c" >/dev/null && "$c" -version 2>/dev/null | grep -q ImageMagick; then
            MAGICK_CONVERT="$(command -v "$c")"; break
        fi
    done
    for c in identify-im6.q16 identify-im6.q16hdri identify-im6.q8 identify-im6 identify; do
        if command -v "$c" >/dev/null && "$c" -version 2>/dev/null | grep -q ImageMagick; then
            MAGICK_IDENTIFY="$(command -v "$c")"; break
        fi
    done
}

# One line per JPEG file: its name, width, height, the quality its tables
# show and its chroma subsampling, sorted by name (ImageMagick's identify
# reads the headers only).
jpeg_facts() {  # file...
    [ -n "${MAGICK_IDENTIFY:-}" ] || { echo "jpeg_facts needs ImageMagick's identify" >&2; return 1; }
    $MAGICK_IDENTIFY -ping -format '%f %w %h %Q %[jpeg:sampling-factor]\n' "$@" | sort
}
