#!/bin/bash
# Real local runs killed (kill -9) at random moments, and what the output
# folder holds once the next run has started on it: a run that fails while it
# reads its price list, as a user's next try might. Not a benchmark: a table of
# what each kill left, which must be the earlier set or the new one, whole
# (every file's bytes compared), never anything else.
#
#   bash bench/commit_kills.sh <build folder> [kills per mode, 25 by default] [anywhere|commit]
#
# The sets: 4 000 products, one upload file each, and 200 pictures (copied as
# they are), over a folder that holds the earlier run's set and the user's own
# files; with clearing on and with it off. The kills fall between half the
# length of an uninterrupted run and a little past its end, where the commit
# lies; with "commit", at a random moment of the commit itself (up to 150 ms
# after its record appears).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: commit_kills.sh <build folder> [kills per mode]}" && pwd)"
rounds="${2:-25}"
where="${3:-anywhere}"
driver="$build/bench/local_run"
[ -x "$driver" ] || { echo "no $driver: build with -DKIT_BUILD_BENCH=ON" >&2; exit 2; }
py=/usr/bin/python3
work="$(mktemp -d "$build/commit-kills.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The price lists: the earlier run's, the new run's, and one whose third row
# holds a name longer than any value a run takes (it fails while reading).
"$py" - "$work" <<'PY'
import sys, os
work = sys.argv[1]
head = "Артикул;Наименование;Описание;Цена;Кол-во;Категория\r\n"
def write(name, rows):
    with open(os.path.join(work, name), "wb") as f:
        f.write((head + "".join(rows)).encode("cp1251"))
write("old.csv", [f"A-{i:04d};Товар {i} прежний;Описание;{100 + i};1;7\r\n" for i in range(4000)])
write("new.csv", [f"A-{i:04d};Товар {i} новый;Описание нового;{200 + i};2;7\r\n" for i in range(4000)])
write("bad.csv", ["A-0001;Товар;;1;1;7\r\n", "A-0002;Товар;;1;1;7\r\n", "A-0003;" + "x" * ((1 << 20) + 1) + ";;1;1;7\r\n"])
PY
mkdir -p "$work/pics-old" "$work/pics-new"
vips black "$work/old.jpg" 64 48
vips black "$work/new.jpg" 64 49
for i in $(seq 0 199); do cp "$work/old.jpg" "$work/pics-old/A-$(printf %04d "$i").jpg"; done
for i in $(seq 100 299); do cp "$work/new.jpg" "$work/pics-new/A-$(printf %04d "$i").jpg"; done

# A folder's whole content as one line: every entry (hidden ones included) by
# its path, a file's bytes by their hash, a link's target; links never
# followed.
signature() {
    "$py" - "$1" <<'PY'
import hashlib, os, sys
root = sys.argv[1]
entries = []
for folder, dirs, files in os.walk(root):
    for name in dirs + files:
        path = os.path.join(folder, name)
        rel = os.path.relpath(path, root)
        if os.path.islink(path):
            entries.append(f"{rel} l {os.readlink(path)}")
            if name in dirs: dirs.remove(name)
        elif os.path.isdir(path):
            entries.append(f"{rel} d")
        else:
            with open(path, "rb") as f:
                entries.append(f"{rel} f {hashlib.sha1(f.read()).hexdigest()}")
entries.sort()
print(len(entries), hashlib.sha1("\n".join(entries).encode()).hexdigest())
PY
}

now() { date +%s.%N; }

echo "driver: $driver; kills per mode: $rounds, $where; machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %5s %8s %-28s %-10s %s\n' clearing kill at_s "the killed run" "next run" "folder held"
total_old=0; total_new=0; total_other=0
for clear in 1 0; do
    mode=$([ "$clear" = 1 ] && echo on || echo off)
    # The earlier set, with the user's own files beside it.
    pristine="$work/pristine-$clear"
    mkdir -p "$pristine/мои файлы"
    echo "the user's own" > "$pristine/заметки.txt"
    echo "the user's own" > "$pristine/мои файлы/список.txt"
    "$driver" "$work/old.csv" "$pristine" "$work/pics-old" "$clear" > "$work/log" || { cat "$work/log"; exit 1; }
    old_sig="$(signature "$pristine")"
    # The new set over it, and how long a run takes (the shortest of three,
    # so that the kills fall inside the runs on a busy machine too).
    length=""
    for try in 1 2 3; do
        rm -rf "$work/out"; cp -a "$pristine" "$work/out"
        t0=$(now)
        "$driver" "$work/new.csv" "$work/out" "$work/pics-new" "$clear" > "$work/log" || { cat "$work/log"; exit 1; }
        took=$(echo "$(now) - $t0" | bc)
        if [ -z "$length" ] || [ "$(echo "$took < $length" | bc)" = 1 ]; then length=$took; fi
    done
    new_sig="$(signature "$work/out")"
    echo "clearing $mode: earlier set ${old_sig%% *} entries, new set ${new_sig%% *} entries, a run takes ${length}s"
    for k in $(seq 1 "$rounds"); do
        rm -rf "$work/out"; cp -a "$pristine" "$work/out"
        "$driver" "$work/new.csv" "$work/out" "$work/pics-new" "$clear" > "$work/killed.log" 2>&1 &
        pid=$!
        if [ "$where" = commit ]; then
            at=$("$py" -c "import random; print(f'{random.uniform(0, 0.15):.3f}')")
            while [ ! -e "$work/out/.kestrel-commit" ] && kill -0 "$pid" 2>/dev/null; do :; done
        else
            at=$("$py" -c "import random; print(f'{random.uniform(0.5, 1.05) * $length:.3f}')")
        fi
        sleep "$at"
        kill -9 "$pid" 2>/dev/null || true
        status=0; { wait "$pid"; } 2>/dev/null || status=$?
        # Where the kill fell: a commit's record left means inside the commit.
        if [ "$status" != 137 ]; then killed="had ended ($status)"
        elif [ -e "$work/out/.kestrel-commit" ]; then killed="killed inside the commit"
        elif compgen -G "$work/out/.kestrel-old*" > /dev/null; then killed="killed clearing up after it"
        elif compgen -G "$work/out/.kestrel-new*" > /dev/null; then killed="killed before the commit"
        else killed="killed after the commit"
        fi
        next=0; "$driver" "$work/bad.csv" "$work/out" - "$clear" > "$work/next.log" 2>&1 || next=$?
        nextText=$([ "$next" = 1 ] && grep -q '^failure:' "$work/next.log" && echo "failed" || echo "?($next)")
        sig="$(signature "$work/out")"
        if [ "$sig" = "$old_sig" ]; then held="earlier set"; total_old=$((total_old + 1))
        elif [ "$sig" = "$new_sig" ]; then held="new set"; total_new=$((total_new + 1))
        else held="OTHER: ${sig%% *} entries"; total_other=$((total_other + 1)); cp -a "$work/out" "$work/../commit-kills-other-$clear-$k" || true
        fi
        printf '%-8s %5d %8s %-28s %-10s %s\n' "$mode" "$k" "$at" "$killed" "$nextText" "$held"
    done
done
echo "earlier set: $total_old, new set: $total_new, other: $total_other"
[ "$total_other" = 0 ]
