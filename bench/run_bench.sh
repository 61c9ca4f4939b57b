#!/bin/bash
# Prints the reading road's figures beside the same work done by mutool on the same files in
# the same run, as ratios (ours / mutool; lower is better). Each figure is the best of $RUNS runs.
# Ours is timed inside the program (the work, without Qt's start-up); mutool as a whole process.
#
#   bench/run_bench.sh [build folder]    (default: build)
set -euo pipefail
BUILD=${1:-build}
BENCH="$BUILD/bench/folidex_bench"
RUNS=${RUNS:-3}
[ -x "$BENCH" ] || { echo "build $BENCH first (ninja -C $BUILD folidex_bench)" >&2; exit 1; }
command -v mutool >/dev/null || { echo "mutool (mupdf-tools) is needed" >&2; exit 1; }
BENCH=$(realpath "$BENCH")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export XDG_CACHE_HOME="$WORK/cache" XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$WORK"
"$BENCH" gen "$WORK"

ours() { # best internal time in ms
    local best=""
    for _ in $(seq "$RUNS"); do
        local t
        t=$("$BENCH" "$@" | awk '{print $1}')
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$t; fi
    done
    echo "$best"
}
theirs() { # best wall time in ms
    local best=""
    for _ in $(seq "$RUNS"); do
        local s e t
        s=$(date +%s%N)
        "$@" >/dev/null 2>&1
        e=$(date +%s%N)
        t=$(awk -v d=$((e - s)) 'BEGIN{printf "%.1f", d/1e6}')
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$t; fi
    done
    echo "$best"
}
row() { # label goal ours theirs
    awk -v l="$1" -v g="$2" -v a="$3" -v b="$4" 'BEGIN{r=a/b; printf "%-44s %9.1f %9.1f %7.2f  %s\n", l, a, b, r, (r<=g ? "ok (goal <= " g ")" : "OVER (goal <= " g ")")}'
}

printf "%-44s %9s %9s %7s\n" "figure" "ours ms" "mutool" "ratio"
for f in text1000 mixed50; do
    for z in 1 2; do
        dpi=$((72 * z))
        row "render $f.pdf page 5 at zoom $z" 1.0 "$(ours render $f.pdf 5 $z)" "$(theirs mutool draw -r $dpi -o page.png $f.pdf 5)"
    done
done
row "extract and search every page of text1000" 1.2 "$(ours search text1000.pdf needle)" "$(theirs mutool draw -F stext -o /dev/null text1000.pdf)"
row "extract and search every page of mixed50" 1.2 "$(ours search mixed50.pdf needle)" "$(theirs mutool draw -F stext -o /dev/null mixed50.pdf)"
row "open big2000 until page 1's image exists" 1.5 "$(ours open big2000.pdf)" "$(theirs mutool draw -o p1.png big2000.pdf 1)"
