#!/bin/bash
# The application's window as a user meets it, under a virtual X server: how long from launch to
# the first sharp page and the memory with one and five documents open and after closing four,
# each beside Evince doing the same; how long pages stay blank while the view scrolls fast, and
# how long the window is held while a search runs. Prints table rows like run_bench.sh (work,
# ours, reference, ratio, goal). Not part of the tests.
#
#   bench/window_bench.sh build-folder book.pdf [search-book.pdf]
#       book.pdf: a long real book (run_bench.sh passes the ones it prepares), opened, scrolled
#       and measured; search-book.pdf (book.pdf unless given) is searched. RUNS (3 unless set)
#       runs of each, medians; ours and Evince in turns.
#
# Evince (bench/setup installs it) runs under a session bus of its own (dbus-run-session),
# without the accessibility bridge (NO_AT_BRIDGE=1: ours starts none either). Both programs get
# a home and XDG folders of their own, made afresh for each run: a run's first launch finds them
# empty (cold: no cache of ours, no Mesa shader cache, no Evince history), its second launch finds
# what the first left (warm). Files of the system (libraries, fonts, fontconfig's cache) are warm
# for both: one launch of each, not counted, comes first.
set -euo pipefail
BUILD=$(realpath "${1:-build}")
BOOK=$(realpath "$2")
SEARCH_BOOK=$(realpath "${3:-$2}")
RUNS=${RUNS:-3}
# The steps to run, all unless set: launch (launch and one document's memory), five (five
# documents and closing four), scroll, search.
STEPS=" ${STEPS:-launch five scroll search} "
step() { [[ "$STEPS" == *" $1 "* ]]; }
APP="$BUILD/folidex"
[ -x "$APP" ] || { echo "build $APP first" >&2; exit 1; }
WATCH="$BUILD/bench/folidex-bench-window-watch"
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (bench/setup installs it)" >&2; exit 1; }
done
[ -x "$WATCH" ] || { echo "build $WATCH first (it needs libxcb's headers)" >&2; exit 1; }
EVINCE=
if command -v evince >/dev/null && command -v dbus-run-session >/dev/null; then
    EVINCE=evince
else
    echo "Evince is not installed (bench/setup installs it): the window rows have no reference" >&2
fi

WORK=$(mktemp -d)
DISPLAY_NUMBER=${BENCH_DISPLAY:-47}
while [ -e "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] || [ -e "/tmp/.X$DISPLAY_NUMBER-lock" ]; do
    DISPLAY_NUMBER=$((DISPLAY_NUMBER + 1))
done
Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
APP_PID=
WATCHER=
WATCHED_HOME=
cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    [ -n "$WATCHED_HOME" ] && stop_watched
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

# Both programs are launched by the screen watcher, which times what the screen shows, the same
# measure for both (the window's first picture, the page's first drawing, and the first picture
# from which the page stays as it ends), and leaves the program running.
fresh_home() {
    rm -rf "$1"
    mkdir -p "$1"/{config,cache,data,state,runtime}
    chmod 700 "$1/runtime"
}
in_home() {
    local home=$1
    shift
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
        XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" "$@"
}
# launch WHO HOME OUT FILE... : WHO (ours or evince) started in HOME, the watcher's figures in
# OUT, the program's output in HOME/log; returns once the screen has settled.
launch() {
    local who=$1 home=$2 out=$3
    shift 3
    rm -f "$out"
    if [ "$who" = ours ]; then
        in_home "$home" env FOLIDEX_INSTANCE_SOCKET="$home/instance.sock" \
            QT_LOGGING_RULES="folidex.pageview.timing.info=true" QT_MESSAGE_PATTERN="%{time process}|%{category}|%{message}" \
            "$WATCH" -t "${WATCH_TIMEOUT:-30000}" -o "$out" "$APP" "$@" >"$home/log" 2>&1 &
    else
        in_home "$home" env NO_AT_BRIDGE=1 \
            "$WATCH" -t "${WATCH_TIMEOUT:-30000}" -o "$out" dbus-run-session -- evince "$@" >"$home/log" 2>&1 &
    fi
    WATCHER=$!
    WATCHED_HOME=$home
    while [ ! -s "$out" ] && kill -0 "$WATCHER" 2>/dev/null; do sleep 0.1; done
    [ -s "$out" ]
}
# The processes started in HOME (each carries it in its environment), named NAME if given; the
# watcher is left out.
home_pids() {
    local file pid
    for file in $(grep -lzxF "HOME=$1" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${file#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$WATCHER" ] && continue
        [ -z "${2:-}" ] || [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$2" ] || continue
        echo "$pid"
    done
}
# "RSS PSS" in MB, summed over the processes given.
mem_of() {
    local rss=0 pss=0 p r q
    for p in "$@"; do
        read -r r q < <(awk '/^Rss:/ {r = $2} /^Pss:/ {q = $2} END {print r + 0, q + 0}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0 0)
        rss=$((rss + r))
        pss=$((pss + q))
    done
    awk -v r="$rss" -v q="$pss" 'BEGIN{printf "%.1f %.1f\n", r / 1024, q / 1024}'
}
# The reader's own processes: ours, or Evince's (one per document, and its daemon evinced; the
# session bus is not counted, as every desktop session has one).
reader_pids() {
    if [ "$1" = ours ]; then
        home_pids "$2" folidex
    else
        home_pids "$2" evince
        home_pids "$2" evinced
    fi
}
stop_watched() {
    local pids
    pids=$(home_pids "$WATCHED_HOME")
    [ -n "$pids" ] && kill $pids 2>/dev/null || true
    wait "$WATCHER" 2>/dev/null || true
    WATCHER=
    WATCHED_HOME=
}
# ratio_row LABEL UNIT GOAL OURS THEIRS [NOTE-OURS] [NOTE-THEIRS]: the goal is a ratio to Evince.
ratio_row() {
    awk -v l="$1" -v u="$2" -v g="$3" -v a="$4" -v b="$5" -v na="${6:-}" -v nb="${7:-}" -v ref="$EVINCE" 'BEGIN{
        if (ref == "" || b == "nan" || b + 0 <= 0 || a == "nan") {
            printf "| %s | %s %s%s | | | %s |\n", l, a, u, na, (g == "" ? "" : "<= " g " x Evince")
            exit
        }
        r = a / b
        printf "| %s | %s %s%s | Evince: %s %s%s | %.2f | %s |\n", l, a, u, na, b, u, nb, r,
            (g == "" ? "" : (r <= g ? "ok (<= " g ")" : "OVER (<= " g ")"))
    }'
}
col() { awk -v c="$2" '$c >= 0 {print $c}' "$1" | median; }
mem_pair() { echo "$(col "$1" 1) / $(col "$1" 2)"; }

echo "load before the window rows: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
cd "$WORK"
WHO=(ours)
[ -n "$EVINCE" ] && WHO+=(evince)
for who in "${WHO[@]}"; do
    fresh_home "$WORK/warmup"
    launch "$who" "$WORK/warmup" warmup.out "$BOOK" || true
    stop_watched
done

if step launch; then
    # Launch to the first sharp page and the memory of one document open: in each run, ours and
    # Evince each launched in a fresh home (cold), then again in the same home (warm), in turns.
    for who in "${WHO[@]}"; do for home in cold warm; do : >"$who.$home.launch"; : >"$who.$home.mem"; done; done
    for home in cold warm; do : >"ours.$home.log"; done
    for _ in $(seq "$RUNS"); do
        for who in "${WHO[@]}"; do fresh_home "$WORK/home-$who"; done
        for home in cold warm; do
            for who in "${WHO[@]}"; do
                if launch "$who" "$WORK/home-$who" launch.out "$BOOK"; then
                    read -r _ window drawn sharp _ <launch.out
                    echo "$window $drawn $sharp" >>"$who.$home.launch"
                    mem_of $(reader_pids "$who" "$WORK/home-$who") >>"$who.$home.mem"
                    if [ "$who" = ours ]; then
                        awk -F'|' '$2=="folidex.pageview.timing" && $3 ~ /^first sharp page/ {printf "%.0f\n", $1 * 1000; exit}' \
                            "$WORK/home-$who/log" >>"ours.$home.log"
                    fi
                fi
                stop_watched
            done
        done
    done
    for home in cold warm; do
        e_sharp=nan; e_note=
        if [ -n "$EVINCE" ]; then
            e_sharp=$(col "evince.$home.launch" 3)
            e_note=" (window $(col "evince.$home.launch" 1) ms, page first drawn $(col "evince.$home.launch" 2) ms)"
        fi
        ratio_row "launch → first page sharp in the window, $(basename "$BOOK"), $home home (from the screen)" ms 1.0 \
            "$(col "ours.$home.launch" 3)" "$e_sharp" \
            " (window $(col "ours.$home.launch" 1) ms, page first drawn $(col "ours.$home.launch" 2) ms; our own log's first sharp page, its picture handed to the scene graph: $(median <"ours.$home.log") ms)" \
        "$e_note"
    done
    for home in cold warm; do
        e_pss=nan; e_note=
        if [ -n "$EVINCE" ]; then
            e_pss=$(col "evince.$home.mem" 2)
            e_note=" PSS (RSS $(col "evince.$home.mem" 1) MB)"
        fi
        ratio_row "memory, one document open, first page drawn, $home home: PSS compared" MB 1.5 \
            "$(col "ours.$home.mem" 2)" "$e_pss" " PSS (RSS $(col "ours.$home.mem" 1) MB)" "$e_note"
    done
fi

if step five; then
    # Five documents open (four parts of the book, 400 pages each or a quarter of a shorter book,
    # and the book itself), then four closed: what closing gives back, beside the first part open
    # alone. Ours shows them as tabs of one process, closed with Ctrl+W; Evince opens a window and a
    # process for each document, summed here, and closing a window ends its process (so the four
    # processes are ended).
    PART=$(( $(qpdf --show-npages "$BOOK") / 4 ))
    [ "$PART" -gt 400 ] && PART=400
    for part in 1 2 3 4; do
        qpdf --empty --pages "$BOOK" "$(( (part - 1) * PART + 1 ))-$(( part * PART ))" -- "$WORK/part$part.pdf"
    done
    for who in "${WHO[@]}"; do : >"$who.alone.m"; : >"$who.five.m"; : >"$who.closed.m"; done
    for _ in $(seq "$RUNS"); do
        for who in "${WHO[@]}"; do
            fresh_home "$WORK/home-$who"
            if launch "$who" "$WORK/home-$who" five.out "$WORK/part1.pdf"; then
                mem_of $(reader_pids "$who" "$WORK/home-$who") >>"$who.alone.m"
            fi
            stop_watched
        done
        for who in "${WHO[@]}"; do
            if ! WATCH_TIMEOUT=60000 launch "$who" "$WORK/home-$who" five.out \
                "$WORK/part1.pdf" "$WORK/part2.pdf" "$WORK/part3.pdf" "$WORK/part4.pdf" "$BOOK"; then
                stop_watched
                continue
            fi
            sleep 3
            mem_of $(reader_pids "$who" "$WORK/home-$who") >>"$who.five.m"
            if [ "$who" = ours ]; then
                # Without a window manager the keyboard goes nowhere until the window is given
                # the focus. The last tab opened is the selected one; each close selects the last
                # remaining, so part 1 stays.
                xdotool windowfocus --sync "$(xdotool search --onlyvisible --pid "$(home_pids "$WORK/home-$who" folidex)" | head -1)"
                for _ in 1 2 3 4; do xdotool key ctrl+w; sleep 1.5; done
            else
                # The first process shows part 1 and holds the session (it was given every file,
                # and started one process for each other file): the others are ended, so part 1
                # stays, as in ours.
                for p in $(home_pids "$WORK/home-$who" evince); do
                    [ "$(tr '\0' '\n' <"/proc/$p/cmdline" | wc -l)" -eq 2 ] && kill "$p" 2>/dev/null || true
                done
            fi
            sleep 3
            mem_of $(reader_pids "$who" "$WORK/home-$who") >>"$who.closed.m"
            stop_watched
        done
    done
    e_five=nan; e_closed=nan; e_five_note=; e_closed_note=
    if [ -n "$EVINCE" ]; then
        e_five=$(col evince.five.m 2)
        e_closed=$(col evince.closed.m 2)
        e_five_note=" PSS, its five processes and evinced (RSS / PSS $(mem_pair evince.five.m))"
        e_closed_note=" PSS (RSS / PSS $(mem_pair evince.closed.m); part 1 alone $(mem_pair evince.alone.m))"
    fi
    ratio_row "memory, five documents open (four parts of $PART pages and $(basename "$BOOK")): PSS compared" MB 1.5 \
        "$(col ours.five.m 2)" "$e_five" " PSS (RSS / PSS $(mem_pair ours.five.m))" "$e_five_note"
    ratio_row "memory after closing four of the five: PSS compared" MB 1.5 \
        "$(col ours.closed.m 2)" "$e_closed" " PSS (RSS / PSS $(mem_pair ours.closed.m); part 1 alone $(mem_pair ours.alone.m))" \
        "$e_closed_note"
    echo "load after the launches: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
fi

if step scroll; then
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
fi

if step search; then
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
fi
