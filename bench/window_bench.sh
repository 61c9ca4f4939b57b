#!/bin/bash
# The application's window as a user meets it, under a virtual X server: how long pages stay
# blank while the view scrolls fast, how long the window is held while a search runs, how long
# from launch to the first sharp page, and the resident memory with one and five documents open
# and after closing four. Prints table rows like run_bench.sh. Not part of the tests.
#
#   bench/window_bench.sh build-folder book.pdf [search-book.pdf]
#       book.pdf: a long real book (run_bench.sh passes the ones it prepares), scrolled and
#       measured; search-book.pdf (book.pdf unless given) is searched. RUNS (3 unless set) runs
#       of each, medians.
set -euo pipefail
BUILD=$(realpath "${1:-build}")
BOOK=$(realpath "$2")
SEARCH_BOOK=$(realpath "${3:-$2}")
RUNS=${RUNS:-3}
APP="$BUILD/folidex"
[ -x "$APP" ] || { echo "build $APP first" >&2; exit 1; }
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/setup installs it)" >&2; exit 1; }
done

WORK=$(mktemp -d)
DISPLAY_NUMBER=${BENCH_DISPLAY:-47}
while [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] || [ -e "/tmp/.X$DISPLAY_NUMBER-lock" ]; do
    DISPLAY_NUMBER=$((DISPLAY_NUMBER + 1))
done
Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
APP_PID=
cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    kill "$XVFB" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
export DISPLAY=":$DISPLAY_NUMBER"
# The real window on that server (run_bench.sh sets the offscreen platform for its own lines).
export QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

median() { sort -n | awk '{a[NR]=$1} END{print (NR ? a[int((NR+1)/2)] : "nan")}'; }

# start LOG FILE... : the application in a home of its own, its log in LOG; waits for its window.
start() {
    local log=$1
    shift
    local home="$WORK/home"
    rm -rf "$home"
    mkdir -p "$home"/{config,cache,data,state,runtime}
    chmod 700 "$home/runtime"
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
        XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" \
        FOLIDEX_INSTANCE_SOCKET="$WORK/instance.sock" \
        QT_LOGGING_RULES="folidex.pageview.timing.info=true;folidex.stall.info=true;folidex.search.info=true" \
        QT_MESSAGE_PATTERN="%{time process}|%{category}|%{message}" \
        "$APP" "$@" >"$log" 2>&1 &
    APP_PID=$!
    xdotool search --sync --onlyvisible --pid "$APP_PID" >/dev/null 2>&1 &
    local finder=$!
    for _ in $(seq 300); do
        kill -0 "$finder" 2>/dev/null || break
        sleep 0.1
    done
    kill "$finder" 2>/dev/null || true
}
# The first page of the document shown sharp (seconds since the process started), or empty.
first_sharp() { awk -F'|' '$2=="folidex.pageview.timing" && $3 ~ /^first sharp page/ {print $1; exit}' "$1"; }
wait_first_sharp() {
    for _ in $(seq 300); do
        [ -n "$(first_sharp "$1")" ] && return 0
        sleep 0.1
    done
    return 1
}
quit() {
    # The rows still on screen are not counted; ending the process is enough.
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=
}
rss_mb() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$APP_PID/status"; }
pss_mb() { awk '/^Pss:/ {printf "%.1f", $2 / 1024}' "/proc/$APP_PID/smaps_rollup"; }
row() { # LABEL VALUE UNIT GOAL-TEXT
    printf '| %s | %s %s | | | %s |\n' "$1" "$2" "$3" "$4"
}

# Launch to the first sharp page, and the memory of one document open.
: >"$WORK/launch.t"; : >"$WORK/one.m"
cd "$WORK"
for _ in $(seq "$RUNS"); do
    start app.log "$BOOK"
    if wait_first_sharp app.log; then
        awk -v s="$(first_sharp app.log)" 'BEGIN{printf "%.0f\n", s * 1000}' >>launch.t
        sleep 1
        rss_mb >>one.m; echo >>one.m
    fi
    quit
done
row "launch → first page sharp in the window, $(basename "$BOOK")" "$(median <launch.t)" ms ""
row "resident memory, one document open" "$(median <one.m)" MB ""

# Five documents open (four parts of the book, 400 pages each or a quarter of a shorter book,
# and the book itself), then four tabs closed with Ctrl+W: what closing gives back, beside the
# remaining part open alone.
mem_both() { echo "$(rss_mb) / $(pss_mb)"; }
PART=$(( $(qpdf --show-npages "$BOOK") / 4 ))
[ "$PART" -gt 400 ] && PART=400
for part in 1 2 3 4; do
    qpdf --empty --pages "$BOOK" "$(( (part - 1) * PART + 1 ))-$(( part * PART ))" -- "$WORK/part$part.pdf"
done
: >alone.m; : >five.m; : >closed.m
for _ in $(seq "$RUNS"); do
    start app.log "$WORK/part1.pdf"
    wait_first_sharp app.log && { sleep 3; mem_both >>alone.m; }
    quit
    start app.log "$WORK/part1.pdf" "$WORK/part2.pdf" "$WORK/part3.pdf" "$WORK/part4.pdf" "$BOOK"
    if wait_first_sharp app.log; then
        sleep 5
        mem_both >>five.m
        # The last tab opened is the selected one; each close selects the last remaining.
        for _ in 1 2 3 4; do xdotool key ctrl+w; sleep 1.5; done
        sleep 3
        mem_both >>closed.m
    fi
    quit
done
med2() { awk -F' / ' '{print $1}' "$1" | median; }
med2p() { awk -F' / ' '{print $2}' "$1" | median; }
row "resident memory (RSS / PSS), five documents open → after closing four" \
    "$(med2 five.m) / $(med2p five.m) → $(med2 closed.m) / $(med2p closed.m)" MB \
    "one part alone: $(med2 alone.m) / $(med2p alone.m) MB"

# Fast scrolling: the mouse wheel turned at a steady rate over the page view; the share of the
# time the pages on screen were blank: from a page's row entering the view until its page item
# first shows anything (or the row leaves).
for delay in 100 40 15; do
    : >blank.t
    for _ in $(seq "$RUNS"); do
        start app.log "$BOOK"
        wait_first_sharp app.log || { quit; continue; }
        sleep 1
        xdotool mousemove 700 450
        xdotool click --repeat 150 --delay "$delay" 5
        sleep 0.5
        quit
        awk -F'|' -v start="$(awk -F'|' '$3 ~ /^first sharp page/ {print $1; exit}' app.log)" '
            $2 != "folidex.pageview.timing" { next }
            { split($3, f, " "); t = $1 * 1000 }
            # Rows are made ahead of the view: a page whose item drew before its row entered
            # the view is not blank there.
            f[1] == "row" && (f[3] == "made" || f[3] == "dropped") { ready[f[2]] = 0 }
            f[1] == "page" && f[3] == "drawn" {
                ready[f[2]] = 1
                if ((f[2] in entered) && drawn[f[2]] < 0) drawn[f[2]] = t
            }
            $1 <= start + 1 { next }
            f[1] == "row" && f[3] == "entered" { entered[f[2]] = t; drawn[f[2]] = ready[f[2]] ? t : -1 }
            f[1] == "row" && f[3] == "left" && (f[2] in entered) {
                shown += t - entered[f[2]]
                blank += (drawn[f[2]] >= 0 ? drawn[f[2]] : t) - entered[f[2]]
                delete entered[f[2]]
            }
            END { if (shown > 0) printf "%.1f\n", 100 * blank / shown }' app.log >>blank.t
    done
    row "scroll $(basename "$BOOK") with the wheel, $((1000 / delay)) notches/s: share of time a page on screen is blank" \
        "$(median <blank.t)" % ""
done

# A search over the whole book in the window: the longest time the window's event loop was held
# between the search's start and its end.
: >stall.t; : >searchms.t
for _ in $(seq "$RUNS"); do
    start app.log "$SEARCH_BOOK"
    wait_first_sharp app.log || { quit; continue; }
    sleep 1
    # The find button of the tool bar (the window fills the 1280 x 800 screen); its field
    # takes the keyboard.
    xdotool mousemove 112 102 click 1
    sleep 0.5
    xdotool type --delay 20 "${SEARCH_WORD:-function}"
    xdotool key Return
    for _ in $(seq 1200); do
        grep -q '|folidex.search|search finished' app.log && break
        sleep 0.1
    done
    quit
    awk -F'|' '
        $2=="folidex.search" && $3 ~ /^search started/ { t0 = $1 * 1000 }
        $2=="folidex.search" && $3 ~ /^search finished/ { t1 = $1 * 1000 }
        $2=="folidex.stall" { split($3, f, " "); end[NR] = $1 * 1000; held[NR] = f[2] }
        END {
            if (!t0 || !t1) exit
            m = 0
            for (i in end) if (end[i] >= t0 && end[i] - held[i] <= t1 && held[i] > m) m = held[i]
            printf "%d %.0f\n", m, t1 - t0
        }' app.log | while read -r m s; do echo "$m" >>stall.t; echo "$s" >>searchms.t; done
done
row "search \"${SEARCH_WORD:-function}\" over $(basename "$SEARCH_BOOK") in the window ($(median <searchms.t) ms): longest stall" \
    "$(median <stall.t)" ms "bound 50 ms"
