#!/bin/bash
# The benchmark: Folidex's work beside the same work of a reference tool, both as whole processes,
# run in pairs (ours, then theirs) $RUNS times; each figure is the median, with the larger of the
# two processes' peak resident memory. Bounds (memory while scrolling, disk cache, longest stall)
# are printed against their goal. Not part of the tests.
#
#   bench/run_bench.sh [build folder]    (default: build; RUNS=5 unless set)
set -euo pipefail
# Absolute: the script works in a folder of its own below.
BUILD=$(realpath "${1:-build}")
BENCH="$BUILD/bench/folidex-bench"
FLOOR="$BUILD/bench/folidex-bench-qt-floor"
TIMER="$BUILD/bench/folidex-bench-timer"
RUNS=${RUNS:-5}
SRC=$(cd "$(dirname "$0")" && pwd)
[ -x "$BENCH" ] && [ -x "$TIMER" ] || { echo "build $BENCH first (ninja -C $BUILD folidex_bench folidex_bench_timer)" >&2; exit 1; }
for tool in mutool pdftoppm; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/setup installs it)" >&2; exit 1; }
done
BENCH=$(realpath "$BENCH")
FLOOR=$(realpath "$FLOOR")
TIMER=$(realpath "$TIMER")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export XDG_CACHE_HOME="$WORK/cache" XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$WORK"
"$BENCH" gen "$WORK"
# A real long book beside the generated ones (which are unusually cheap to open): the R reference
# manual, 2,415 pages, from Debian's r-doc-pdf, fetched once into the build folder (not installed).
BOOKS="$(realpath "$BUILD")/bench-books"
if [ ! -f "$BOOKS/refman.pdf" ]; then
    mkdir -p "$BOOKS/deb"
    (cd "$BOOKS/deb" && apt-get download r-doc-pdf >/dev/null && dpkg-deb -x r-doc-pdf_*.deb x) \
        || { echo "apt-get download r-doc-pdf failed (apt-get update first?)" >&2; exit 1; }
    cp "$BOOKS/deb/x/usr/share/R/doc/manual/refman.pdf" "$BOOKS/refman.pdf"
    rm -rf "$BOOKS/deb"
fi
for n in 1000 2000; do qpdf --empty --pages "$BOOKS/refman.pdf" 1-$n -- real$n.pdf; done

# Runs a command once; prints "wall-ms peak-rss-MB". The timer forks and waits for the command
# itself, so no shell, `date` or `/usr/bin/time` start-up is counted on either side (each costs
# several milliseconds here and would narrow every ratio).
once() {
    "$TIMER" -o timer.out "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    cat timer.out
}
median() { sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }

# pair LABEL GOAL -- OURS... -- THEIRS...   (a "prepare" function, when set, runs before each side)
pair() {
    local label=$1 goal=$2
    shift 3
    local ours=() theirs=()
    while [ "$1" != "--" ]; do ours+=("$1"); shift; done
    shift
    theirs=("$@")
    : >ours.t; : >theirs.t; : >ours.m; : >theirs.m
    for _ in $(seq "$RUNS"); do
        [ -n "${PREPARE:-}" ] && $PREPARE
        read -r t m < <(once "${ours[@]}"); echo "$t" >>ours.t; echo "$m" >>ours.m
        [ -n "${PREPARE:-}" ] && $PREPARE
        read -r t m < <(once "${theirs[@]}"); echo "$t" >>theirs.t; echo "$m" >>theirs.m
    done
    awk -v l="$label" -v g="$goal" -v a="$(median <ours.t)" -v b="$(median <theirs.t)" \
        -v ma="$(median <ours.m)" -v mb="$(median <theirs.m)" -v ref="${REF:-$(basename "${theirs[0]}")}" \
        'BEGIN{r=a/b; printf "| %s | %.1f ms (%.0f MB) | %s: %.1f ms (%.0f MB) | %.2f | %s |\n", l, a, ma, ref, b, mb, r,
               (g=="" ? "" : (r<=g ? "ok (<= " g ")" : "OVER (<= " g ")"))}'
}
bound() { # LABEL VALUE UNIT GOAL
    awk -v l="$1" -v v="$2" -v u="$3" -v g="$4" \
        'BEGIN{printf "| %s | %.1f %s | bound %s %s | | %s |\n", l, v, u, g, u, (v<=g ? "ok" : "OVER")}'
}

echo "| work | Folidex | reference | ratio | goal |"
echo "|---|---|---|---|---|"
start=$(for _ in $(seq "$RUNS"); do once "$BENCH" start | awk '{print $1}'; done | median)
floor=$(for _ in $(seq "$RUNS"); do once "$FLOOR" | awk '{print $1}'; done | median)
echo "| start-up alone, part of every Folidex figure below | $start ms | | | |"
echo "| of which the Qt runtime alone (a Qt Core/Gui process doing nothing) | $floor ms | | | |"
# Whole processes: each Folidex figure carries the start-up above (the Qt runtime's load alone is
# about as long as the reference's whole run), so these lines are shown without a goal; the same
# work is compared in one process below, where the goals are judged.
pair "page 5 of book1000 at 100 %, image and text, JPEG, whole processes" "" -- \
    "$BENCH" image book1000.pdf 5 1 jpeg p.jpg -- pdftoppm -jpeg -r 72 -f 5 -l 5 book1000.pdf p
pair "page 5 of book1000 at 200 %, image and text, raw, whole processes" "" -- \
    "$BENCH" image book1000.pdf 5 2 pnm p.pnm -- mutool draw -c rgb -r 144 -o p.pnm book1000.pdf 5
for n in 1000 2000; do
    pair "open book$n + page 1 image (raw), whole processes" 1.5 -- \
        "$BENCH" open book$n.pdf p.pnm -- mutool draw -c rgb -o p.pnm book$n.pdf 1
    pair "open real$n (R manual) + page 1 image (raw), whole processes" 1.5 -- \
        "$BENCH" open real$n.pdf p.pnm -- mutool draw -c rgb -o p.pnm real$n.pdf 1
done
pair "page 5 of real1000 at 100 %, image and text, JPEG, whole processes" 1.0 -- \
    "$BENCH" image real1000.pdf 5 1 jpeg p.jpg -- pdftoppm -jpeg -r 72 -f 5 -l 5 real1000.pdf p
pair "page 5 of real1000 at 200 %, image and text, raw, whole processes" 1.0 -- \
    "$BENCH" image real1000.pdf 5 2 pnm p.pnm -- pdftoppm -r 144 -f 5 -l 5 real1000.pdf p
# The floor under the whole-process rows: the Qt runtime's load alone (the application and the
# benchmark are Qt processes) beside the same references. Where this ratio is already near a
# row's goal, no work of ours after start-up can bring that row under it.
pair "the Qt runtime alone (a Qt Core/Gui process doing nothing) beside the open of real1000 + page 1" "" -- \
    "$FLOOR" -- mutool draw -c rgb -o p.pnm real1000.pdf 1
pair "the Qt runtime alone beside page 5 of real1000 at 100 %, JPEG" "" -- \
    "$FLOOR" -- pdftoppm -jpeg -r 72 -f 5 -l 5 real1000.pdf p
# A word searched over 2,000 real pages, the whole process, beside MuPDF's text of every page
# piped into grep.
SEARCH_WORD=${SEARCH_WORD:-function}
REF="mutool draw -F txt | grep" pair "search \"$SEARCH_WORD\" over real2000, whole processes" 1.0 -- \
    "$BENCH" search real2000.pdf "$SEARCH_WORD" -- \
    sh -c "mutool draw -F txt -o - real2000.pdf | grep -c $SEARCH_WORD"
# A page's image and text in one process after start-up, in turns with MuPDF alone doing the same
# (the document opened afresh each turn, the opening not timed); medians of RUNS pairs.
for z in 1 2; do
    read -r ours theirs < <("$BENCH" image-paired book1000.pdf 5 $z "$RUNS")
    awk -v l="page 5 of book1000 at $((z * 100)) %, image and text, in-process after start-up" -v a="$ours" -v b="$theirs" \
        'BEGIN{r=a/b; printf "| %s | %.1f ms | MuPDF in-process: %.1f ms | %.2f | %s |\n", l, a, b, r,
               (r<=1.0 ? "ok (<= 1.0)" : "OVER (<= 1.0)")}'
done
# The same work in one process after start-up (what the Qt runtime's load leaves out): our open,
# page 1's image and its text, in turns with MuPDF doing the same alone; medians of RUNS pairs.
for n in 1000 2000; do
    read -r ours theirs < <("$BENCH" open-paired book$n.pdf "$RUNS")
    awk -v l="open book$n + page 1 image and text, in-process after start-up" -v a="$ours" -v b="$theirs" \
        'BEGIN{r=a/b; printf "| %s | %.1f ms | MuPDF in-process: %.1f ms | %.2f | %s |\n", l, a, b, r,
               (r<=1.5 ? "ok (<= 1.5)" : "OVER (<= 1.5)")}'
done
copy_files() { cp book2000.pdf s2000.pdf; cp book500.pdf s500.pdf; }
# The same items added by a MuPDF script, the file written and synced to the disk as our save
# does it.
PREPARE=copy_files REF="MuPDF script" pair "save 1 item on book2000" 1.5 -- \
    "$BENCH" save s2000.pdf 1 -- sh -c "mutool run $SRC/mupdf_save.js s2000.pdf out.pdf 1 && sync out.pdf"
PREPARE=copy_files REF="MuPDF script" pair "save 200 items on book500" 1.5 -- \
    "$BENCH" save s500.pdf 200 -- sh -c "mutool run $SRC/mupdf_save.js s500.pdf out.pdf 200 && sync out.pdf"
copy_real() { cp real1000.pdf sr1000.pdf; }
PREPARE=copy_real REF="MuPDF script" pair "save 200 items on real1000" 1.5 -- \
    "$BENCH" save sr1000.pdf 200 -- sh -c "mutool run $SRC/mupdf_save.js sr1000.pdf out.pdf 200 && sync out.pdf"
# Headers and watermarks on every page, beside MuPDF scripts doing the same.
copy_book() { cp book1000.pdf h1000.pdf; }
PREPARE=copy_book REF="MuPDF script" pair "header and page-number footer on every page of book1000, saved (MuPDF script)" 1.0 -- \
    "$BENCH" header h1000.pdf -- sh -c "mutool run $SRC/mupdf_stamp.js header h1000.pdf out.pdf && sync out.pdf"
copy_real_h() { cp real1000.pdf h1000.pdf; }
PREPARE=copy_real_h REF="MuPDF script" pair "header and page-number footer on every page of real1000, saved (MuPDF script)" 1.0 -- \
    "$BENCH" header h1000.pdf -- sh -c "mutool run $SRC/mupdf_stamp.js header h1000.pdf out.pdf && sync out.pdf"
copy_manual() { cp "$BOOKS/refman.pdf" hman.pdf; }
PREPARE=copy_manual REF="MuPDF script" pair "header and page-number footer on every page of the R manual ($(qpdf --show-npages "$BOOKS/refman.pdf") pages), saved (MuPDF script)" 1.0 -- \
    "$BENCH" header hman.pdf -- sh -c "mutool run $SRC/mupdf_stamp.js header hman.pdf out.pdf && sync out.pdf"
# The manual has an outline (the cut books lose theirs), which Folidex reads when it opens a file:
# the same again with the reference reading it first too.
PREPARE=copy_manual REF="MuPDF script, outline read first" pair "header and page-number footer on every page of the R manual, saved, the reference reading the outline as Folidex's open does" 1.0 -- \
    "$BENCH" header hman.pdf -- sh -c "mutool run $SRC/mupdf_stamp.js header hman.pdf out.pdf outline && sync out.pdf"
PREPARE=copy_book REF="MuPDF script" pair "tiled watermark on every page of book1000, saved (MuPDF script)" 1.5 -- \
    "$BENCH" watermark h1000.pdf -- sh -c "mutool run $SRC/mupdf_stamp.js watermark h1000.pdf out.pdf && sync out.pdf"

# Merging 20 files of 100 pages (book2000 cut in twenty) beside qpdf; the merge runs as the merge
# page runs it, on its own thread.
merge_in=()
for i in $(seq 1 20); do
    qpdf --empty --pages book2000.pdf $(((i - 1) * 100 + 1))-$((i * 100)) -- "m$i.pdf"
    merge_in+=("m$i.pdf")
done
pair "merge 20 files of 100 pages into one" 1.5 -- \
    "$BENCH" merge out.pdf "${merge_in[@]}" -- qpdf --empty --pages "${merge_in[@]}" -- out.pdf
# PHOTOS (50 unless set) 12-megapixel JPEGs into one PDF, one page each, beside mutool convert;
# both keep the JPEG data as it is. Folidex decodes each photo once, side by side with writing the
# pages, to refuse one whose data is damaged or cut short (mutool does not), and writes the file
# atomically, synced to the disk: mutool's file is synced too. The same photos saved progressive
# (in several scans, whose check keeps which coefficients of each block are not zero) are the
# second row.
PHOTOS=${PHOTOS:-50}
"$BENCH" gen-photos "$WORK" "$PHOTOS"
"$BENCH" gen-photos "$WORK" "$PHOTOS" progressive
photos=(photo*.jpg)
progressive=(progressive*.jpg)
jpeg_mb=$(du -cm "${photos[@]}" | tail -1 | cut -f1)
progressive_mb=$(du -cm "${progressive[@]}" | tail -1 | cut -f1)
REF="mutool convert" pair "$PHOTOS JPEGs of 12 megapixels ($jpeg_mb MB) into one PDF" 1.0 -- \
    "$BENCH" pictures out.pdf "${photos[@]}" -- sh -c 'mutool convert -o out.pdf "$@" && sync out.pdf' sh "${photos[@]}"
many_mb=$(median <ours.m)
mutool_mb=$(median <theirs.m)
REF="mutool convert" pair "$PHOTOS progressive JPEGs of 12 megapixels ($progressive_mb MB) into one PDF" 1.5 -- \
    "$BENCH" pictures out.pdf "${progressive[@]}" -- \
    sh -c 'mutool convert -o out.pdf "$@" && sync out.pdf' sh "${progressive[@]}"
progressive_peak=$(median <ours.m)
# Each picture goes to the file as soon as it is on its page, so the peak memory does not grow
# with the number of pictures: it may hold the few photos being checked at a time (about 4 MB
# each) beside the runtime, and five pictures or all of them make no more than a few MB of
# difference.
: >few.m
for _ in $(seq "$RUNS"); do once "$BENCH" pictures out.pdf "${photos[@]:0:5}" | awk '{print $2}' >>few.m; done
few_mb=$(median <few.m)
bound "$PHOTOS JPEGs into one PDF: Folidex's peak memory (mutool: $mutool_mb MB)" "$many_mb" MB 100
bound "peak memory for $PHOTOS pictures beyond that for 5 ($few_mb MB)" \
    "$(awk -v a="$many_mb" -v b="$few_mb" 'BEGIN{print a-b}')" MB 16
# A progressive photo's check holds 8 bytes a block (2 MB for 12 megapixels) beside its file; only a
# photo found wanting is decoded again by libjpeg into a buffer for the whole picture, within a
# budget of 128 MB that the checks running side by side share.
bound "$PHOTOS progressive JPEGs into one PDF: Folidex's peak memory" "$progressive_peak" MB 100
rm -f photo*.jpg progressive*.jpg m*.pdf

read -r idle peak cache budget textPages < <("$BENCH" scroll book2000.pdf)
bound "scroll book2000 end to end: memory above idle ($idle MB idle)" "$(awk -v a="$peak" -v b="$idle" 'BEGIN{print a-b}')" MB 150
bound "scroll book2000: page-image cache at its largest" "$cache" MB "$budget"
bound "scroll book2000: pages of text kept" "$textPages" pages 64
# Each run prints "longest hold, search call, whole search, hits" (ms); the medians of each.
for _ in $(seq "$RUNS"); do "$BENCH" search book2000.pdf needle; done >search.txt
col() { awk -v c="$1" '{print $c}' search.txt | median; }
bound "search book2000: longest main-thread stall while the worker searches ($(col 3) ms in all, $(col 4) hits)" "$(col 1)" ms 50
bound "search book2000: main-thread time of the search call" "$(col 2)" ms 50

# The font catalogue, built on the main thread before the first window, with 240 more families
# installed: one font file under 240 names, each renamed by fontconfig as it scans it.
mkdir -p manyfonts
src=$(fc-match -f '%{file}' 'Liberation Sans')
{
    echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
    echo '<include ignore_missing="yes">/etc/fonts/fonts.conf</include>'
    echo "<dir>$WORK/manyfonts</dir><cachedir>$WORK/fc-cache</cachedir>"
    for i in $(seq 1 240); do
        ln -sf "$src" "manyfonts/f$i.ttf"
        name="Arial Bench $i"; [ $((i % 2)) -eq 0 ] && name="Song Bench $i"
        echo "<match target=\"scan\"><test name=\"file\"><string>$WORK/manyfonts/f$i.ttf</string></test>"
        echo "<edit name=\"family\" mode=\"assign\"><string>$name</string></edit></match>"
    done
    echo '</fontconfig>'
} >manyfonts.conf
FONTCONFIG_FILE="$WORK/manyfonts.conf" fc-cache "$WORK/manyfonts" >/dev/null 2>&1 || true
for _ in $(seq "$RUNS"); do FONTCONFIG_FILE="$WORK/manyfonts.conf" "$BENCH" fonts; done >fonts.txt
fonts_ms=$(awk '{print $1}' fonts.txt | median)
bound "font catalogue on the main thread at start ($(awk 'NR==1{print $2}' fonts.txt) catalogued of $(FONTCONFIG_FILE="$WORK/manyfonts.conf" fc-list : family | sort -u | wc -l) installed families)" "$fonts_ms" ms 100

# Printing 20 pages of book1000 as the print dialog does: to a PDF file (the pages themselves
# copied, text kept as text) beside qpdf copying the same pages into a new file, and rendered for
# a 300 dpi printer on worker threads beside pdftoppm rendering the same pages at 300 dpi.
clean_print() { rm -f printed.pdf pp-*.ppm; }
PREPARE=clean_print REF="qpdf --empty --pages" pair "print 20 pages of book1000 to a PDF file" 2.0 -- \
    "$BENCH" print book1000.pdf 1 20 printed.pdf -- qpdf --empty --pages book1000.pdf 1-20 -- printed.pdf
PREPARE=clean_print pair "print 20 pages of book1000 for a 300 dpi printer" 1.0 -- \
    "$BENCH" print book1000.pdf 1 20 printed.pdf 300 -- pdftoppm -r 300 -f 1 -l 20 book1000.pdf pp
bound "print 20 pages of book1000 for a 300 dpi printer: peak memory to pdftoppm's ($(median <ours.m) MB / $(median <theirs.m) MB)" \
    "$(awk -v a="$(median <ours.m)" -v b="$(median <theirs.m)" 'BEGIN{printf "%.2f", a / b}')" x 2.0

# The window itself under a virtual X server: blank pages while scrolling, the stall during a
# search, launch to the first page, memory.
if command -v Xvfb >/dev/null && [ -x "$BUILD/folidex" ]; then
    SEARCH_WORD="$SEARCH_WORD" bash "$SRC/window_bench.sh" "$BUILD" "$WORK/real1000.pdf" "$WORK/real2000.pdf"
fi
