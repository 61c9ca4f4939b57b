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
# Both programs run the same way: in a window that a window manager (matchbox, bench/setup installs
# it) makes as large as the screen, under a session bus of its own started before the launch is
# timed (as a desktop session has one), without the accessibility bridge (NO_AT_BRIDGE=1), and
# with the page fitted to the window's width (Evince's sizing mode set so, its side bar hidden;
# ours fits the width when it opens a file). Each gets a home and XDG folders of its own, made
# afresh for each run: a run's first launch finds them empty (cold: no cache of ours, no Mesa
# shader cache, no Evince history), its second launch finds what the first left (warm). Files of
# the system (libraries, fonts, fontconfig's cache) are warm for both: one launch of each, not
# counted, comes first. Everything is measured from outside the programs: the screen (launch,
# blank pages while scrolling), /proc (memory, when a search has ended) and X round trips (how
# long the window is held during a search).
set -euo pipefail
BUILD=$(realpath "${1:-build}")
BOOK=$(realpath "$2")
SEARCH_BOOK=$(realpath "${3:-$2}")
RUNS=${RUNS:-3}
# The steps to run, all unless set: launch (launch and one document's memory), five (five
# documents and closing four), handed (four documents handed over the command line to the running
# reader, then closed), scroll (the wheel), moves (keys held, the scroll bar dragged), search.
STEPS=" ${STEPS:-launch five handed scroll moves search} "
step() { [[ "$STEPS" == *" $1 "* ]]; }
APP="$BUILD/folidex"
[ -x "$APP" ] || { echo "build $APP first" >&2; exit 1; }
WATCH="$BUILD/bench/folidex-bench-window-watch"
PING="$BUILD/bench/folidex-bench-window-ping"
for tool in Xvfb xdotool matchbox-window-manager dbus-daemon; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (bench/setup installs it)" >&2; exit 1; }
done
[ -x "$WATCH" ] && [ -x "$PING" ] || { echo "build $WATCH and $PING first (they need libxcb's headers)" >&2; exit 1; }
EVINCE=
if command -v evince >/dev/null; then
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
WM=
WATCHER=
WATCHED_HOME=
BUS_PID=
cleanup() {
    [ -n "$WATCHED_HOME" ] && stop_watched
    [ -n "$WM" ] && kill "$WM" 2>/dev/null || true
    kill "$XVFB" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
export DISPLAY=":$DISPLAY_NUMBER"
# The real window on that server (run_bench.sh sets the offscreen platform for its own lines).
export QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
matchbox-window-manager -use_titlebar no -use_cursor no >/dev/null 2>&1 &
WM=$!
sleep 0.5

median() { sort -n | awk '{a[NR]=$1} END{print (NR ? a[int((NR+1)/2)] : "nan")}'; }

row() { # LABEL VALUE UNIT GOAL-TEXT
    printf '| %s | %s %s | | | %s |\n' "$1" "$2" "$3" "$4"
}

# Both programs are launched by the screen watcher, which times what the screen shows, the same
# measure for both (the window's first picture, the page's first drawing, and the first picture
# from which the page stays as it ends), and leaves the program running.
fresh_home() {
    rm -rf "$1"
    mkdir -p "$1"/{config,cache,data,state,runtime} "$1/config/glib-2.0/settings"
    chmod 700 "$1/runtime"
    # Evince's settings, read through GLib's key-file back end: the page fitted to the width, no
    # side bar (ours shows none when it opens a file).
    printf '%s\n' '[org/gnome/evince/default]' "sizing-mode='fit-width'" 'show-sidebar=false' \
        >"$1/config/glib-2.0/settings/keyfile"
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
    # The session bus is started before the clock, for either program.
    local bus
    bus=$(in_home "$home" dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 \
        --address="unix:path=$home/runtime/bus")
    BUS_PID=$(echo "$bus" | sed -n 2p)
    local command=("$APP")
    [ "$who" = ours ] || command=(evince)
    in_home "$home" env NO_AT_BRIDGE=1 GSETTINGS_BACKEND=keyfile DBUS_SESSION_BUS_ADDRESS="$(echo "$bus" | head -1)" \
        FOLIDEX_INSTANCE_SOCKET="$home/instance.sock" \
        "$WATCH" -t "${WATCH_TIMEOUT:-30000}" -o "$out" "${command[@]}" "$@" >"$home/log" 2>&1 &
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
# The reader's own processes: ours, or Evince's (one per document). Neither the session bus nor
# what it starts (Evince's daemon evinced, shown apart) is counted, as a desktop session has them.
reader_pids() {
    if [ "$1" = ours ]; then
        home_pids "$2" folidex
    else
        home_pids "$2" evince
    fi
}
stop_watched() {
    local pids
    pids=$(home_pids "$WATCHED_HOME")
    [ -n "$pids" ] && kill $pids 2>/dev/null || true
    wait "$WATCHER" 2>/dev/null || true
    [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null || true
    WATCHER=
    WATCHED_HOME=
    BUS_PID=
}
# The reader's main window (the largest visible one of its processes).
reader_window() {
    local p id best= area=0 geo
    for p in $(reader_pids "$1" "$2"); do
        for id in $(xdotool search --onlyvisible --pid "$p" 2>/dev/null); do
            geo=$(xdotool getwindowgeometry "$id" 2>/dev/null | awk '/Geometry/ {split($2, g, "x"); print g[1] * g[2]}')
            [ -n "$geo" ] && [ "$geo" -gt "$area" ] && { area=$geo; best=$id; }
        done
    done
    echo "$best"
}
# CPU time (clock ticks) of the processes given.
cpu_ticks() {
    local p t=0 u
    for p in "$@"; do
        u=$(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0)
        t=$((t + u))
    done
    echo "$t"
}
# Waits until the reader has used no processor time for a second (its work is done); prints the
# milliseconds waited, that quiet second not counted (60 s at most).
wait_quiet() {
    local pids busy_at= last now quiet=0 t0
    pids=$(reader_pids "$1" "$2")
    t0=$(date +%s%N)
    # shellcheck disable=SC2086
    last=$(cpu_ticks $pids)
    for _ in $(seq 600); do
        sleep 0.1
        # shellcheck disable=SC2086
        now=$(cpu_ticks $pids)
        if [ "$now" -le "$((last + 1))" ]; then
            quiet=$((quiet + 1))
            [ "$quiet" -ge 10 ] && break
        else
            quiet=0
            busy_at=$(date +%s%N)
        fi
        last=$now
    done
    echo $(( (${busy_at:-$t0} - t0) / 1000000 ))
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
    for home in cold warm; do : >"evinced.$home.mem"; done
    for _ in $(seq "$RUNS"); do
        for who in "${WHO[@]}"; do fresh_home "$WORK/home-$who"; done
        for home in cold warm; do
            for who in "${WHO[@]}"; do
                if launch "$who" "$WORK/home-$who" launch.out "$BOOK"; then
                    read -r _ window drawn sharp _ box <launch.out
                    echo "$window $drawn $sharp ${box%%x*}" >>"$who.$home.launch"
                    mem_of $(reader_pids "$who" "$WORK/home-$who") >>"$who.$home.mem"
                    [ "$who" = ours ] || mem_of $(home_pids "$WORK/home-$who" evinced) >>"evinced.$home.mem"
                fi
                stop_watched
            done
        done
    done
    for home in cold warm; do
        e_sharp=nan; e_note=
        if [ -n "$EVINCE" ]; then
            e_sharp=$(col "evince.$home.launch" 3)
            e_note=" (window $(col "evince.$home.launch" 1) ms, page first drawn $(col "evince.$home.launch" 2) ms; page $(col "evince.$home.launch" 4) px wide)"
        fi
        ratio_row "launch → first page sharp in the window, $(basename "$BOOK"), $home home (from the screen)" ms 1.0 \
            "$(col "ours.$home.launch" 3)" "$e_sharp" \
            " (window $(col "ours.$home.launch" 1) ms, page first drawn $(col "ours.$home.launch" 2) ms; page $(col "ours.$home.launch" 4) px wide)" \
        "$e_note"
    done
    for home in cold warm; do
        e_pss=nan; e_note=
        if [ -n "$EVINCE" ]; then
            e_pss=$(col "evince.$home.mem" 2)
            e_note=" PSS (RSS $(col "evince.$home.mem" 1) MB; its daemon evinced, not counted: PSS $(col "evinced.$home.mem" 2) MB)"
        fi
        ratio_row "memory, one document open, first page drawn, $home home: PSS compared" MB 1.5 \
            "$(col "ours.$home.mem" 2)" "$e_pss" " PSS (RSS $(col "ours.$home.mem" 1) MB)" "$e_note"
    done
fi

# The four parts of the book (400 pages each or a quarter of a shorter book) as part1..4.pdf; PART
# is their length.
make_parts() {
    PART=$(( $(qpdf --show-npages "$BOOK") / 4 ))
    [ "$PART" -gt 400 ] && PART=400
    local part
    for part in 1 2 3 4; do
        [ -s "$WORK/part$part.pdf" ] && continue
        qpdf --empty --pages "$BOOK" "$(( (part - 1) * PART + 1 ))-$(( part * PART ))" -- "$WORK/part$part.pdf"
    done
}

if step five; then
    # Five documents open (four parts of the book, 400 pages each or a quarter of a shorter book,
    # and the book itself), then four closed: what closing gives back, beside the first part open
    # alone. Ours shows them as tabs of one process, closed with Ctrl+W; Evince opens a window and a
    # process for each document, summed here, and closing a window ends its process (so the four
    # processes are ended).
    make_parts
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
        e_five_note=" PSS, its five processes (RSS / PSS $(mem_pair evince.five.m))"
        e_closed_note=" PSS (RSS / PSS $(mem_pair evince.closed.m); part 1 alone $(mem_pair evince.alone.m))"
    fi
    ratio_row "memory, five documents open (four parts of $PART pages and $(basename "$BOOK")): PSS compared" MB 1.5 \
        "$(col ours.five.m 2)" "$e_five" " PSS (RSS / PSS $(mem_pair ours.five.m))" "$e_five_note"
    ratio_row "memory after closing four of the five: PSS compared" MB 1.5 \
        "$(col ours.closed.m 2)" "$e_closed" " PSS (RSS / PSS $(mem_pair ours.closed.m); part 1 alone $(mem_pair ours.alone.m))" \
        "$e_closed_note"
    above=$(awk -v a="$(col ours.closed.m 2)" -v b="$(col ours.alone.m 2)" 'BEGIN{printf "%.1f", a - b}')
    row "memory after closing four of the five: PSS above part 1 opened alone" "$above" MB \
        "$(awk -v v="$above" 'BEGIN{print (v <= 10 ? "ok" : "OVER") " (bound 10 MB)"}')"
    echo "load after the launches: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
fi

# hand_over WHO HOME FILE: FILE given to the reader running in HOME the way a user gives it from a
# terminal or a file manager, a launch with the file while the reader runs. Ours hands it over its
# local socket to the running process and ends; Evince starts a process of its own for it.
hand_over() {
    local who=$1 home=$2 file=$3
    local command=("$APP" "$file")
    [ "$who" = ours ] || command=(evince "$file")
    if [ "$who" = ours ]; then
        in_home "$home" env NO_AT_BRIDGE=1 GSETTINGS_BACKEND=keyfile DBUS_SESSION_BUS_ADDRESS="unix:path=$home/runtime/bus" \
            FOLIDEX_INSTANCE_SOCKET="$home/instance.sock" "${command[@]}" >>"$home/log" 2>&1
    else
        in_home "$home" env NO_AT_BRIDGE=1 GSETTINGS_BACKEND=keyfile DBUS_SESSION_BUS_ADDRESS="unix:path=$home/runtime/bus" \
            "${command[@]}" >>"$home/log" 2>&1 &
    fi
}

if step handed; then
    # The way users open further files: part 1 launched, its memory read once the page has
    # settled; then parts 2 to 4 and the book handed over the command line one after the other,
    # each waited for until the reader is idle (its first page drawn); then four closed, so part 1
    # stays. Ours shows them as tabs of its one process, closed with Ctrl+W (each close selects the
    # last tab remaining); Evince has a process for each, and closing its window ends it (the four
    # are ended). What stays is compared with part 1 alone in the same process, before the four.
    make_parts
    for who in "${WHO[@]}"; do : >"$who.h-alone.m"; : >"$who.h-five.m"; : >"$who.h-closed.m"; done
    for _ in $(seq "$RUNS"); do
        for who in "${WHO[@]}"; do
            fresh_home "$WORK/home-$who"
            if ! launch "$who" "$WORK/home-$who" handed.out "$WORK/part1.pdf"; then
                stop_watched
                continue
            fi
            sleep 3
            mem_of $(reader_pids "$who" "$WORK/home-$who") >>"$who.h-alone.m"
            for file in "$WORK/part2.pdf" "$WORK/part3.pdf" "$WORK/part4.pdf" "$BOOK"; do
                hand_over "$who" "$WORK/home-$who" "$file"
                # Evince's new process is there before it is waited for.
                sleep 1
                wait_quiet "$who" "$WORK/home-$who" >/dev/null
            done
            mem_of $(reader_pids "$who" "$WORK/home-$who") >>"$who.h-five.m"
            if [ "$who" = ours ]; then
                xdotool windowfocus --sync "$(reader_window "$who" "$WORK/home-$who")" 2>/dev/null || true
                for _ in 1 2 3 4; do xdotool key ctrl+w; sleep 1.5; done
            else
                for p in $(home_pids "$WORK/home-$who" evince); do
                    grep -qzxF "$WORK/part1.pdf" "/proc/$p/cmdline" 2>/dev/null || kill "$p" 2>/dev/null || true
                done
            fi
            sleep 3
            mem_of $(reader_pids "$who" "$WORK/home-$who") >>"$who.h-closed.m"
            stop_watched
        done
    done
    # Part 1's own figure in each run, taken from what stays after the four are closed.
    above_alone() { # WHO COLUMN: the median over runs of closed minus alone
        paste "$1.h-closed.m" "$1.h-alone.m" | awk -v c="$2" '{printf "%.1f\n", $c - $(c + 2)}' | median
    }
    e_closed=nan; e_note=; e_above=
    if [ -n "$EVINCE" ]; then
        e_closed=$(col evince.h-closed.m 2)
        e_note=" PSS (RSS / PSS $(mem_pair evince.h-closed.m); five open $(mem_pair evince.h-five.m); part 1 alone before $(mem_pair evince.h-alone.m))"
        e_above="Evince: $(above_alone evince 1) MB RSS (PSS $(above_alone evince 2) MB)"
    fi
    ratio_row "memory after four documents handed over the command line to the running reader and closed (Ctrl+W): PSS compared" MB 1.5 \
        "$(col ours.h-closed.m 2)" "$e_closed" \
        " PSS (RSS / PSS $(mem_pair ours.h-closed.m); five open $(mem_pair ours.h-five.m); part 1 alone before $(mem_pair ours.h-alone.m))" \
        "$e_note"
    # The bound is on RSS: both figures are of one process, and its PSS also moves with how many
    # other processes map the same libraries meanwhile.
    above=$(above_alone ours 1)
    printf '| %s | %s MB RSS (PSS %s MB) | %s | | %s |\n' \
        "memory after four documents handed over the command line and closed: above part 1 alone, same process" \
        "$above" "$(above_alone ours 2)" "$e_above" \
        "$(awk -v v="$above" 'BEGIN{print (v <= 10 ? "ok" : "OVER") " (bound 10 MB RSS)"}')"
fi

if step scroll; then
    # Fast scrolling: the mouse wheel turned at a steady rate over the page view, 150 notches; the
    # screen read every 20 ms meanwhile, and the share of the view's column left unpainted (rows
    # inside runs of empty rows, white or light grey, 250 pixels or more: a page drawn in part
    # counts for its empty part, and Evince shows a page still to come light grey; a run between
    # two rows of one page's drawing is that page's own white, shown apart in the note with every
    # other run). The same for both programs; how far a notch scrolls is each program's own.
    for delay in 100 40 15; do
        for who in "${WHO[@]}"; do : >"$who.blank.t"; : >"$who.inkless.t"; : >"$who.allruns.t"; done
        for _ in $(seq "$RUNS"); do
            for who in "${WHO[@]}"; do
                fresh_home "$WORK/home-$who"
                if launch "$who" "$WORK/home-$who" scroll.out "$BOOK"; then
                    read -r _ _ _ _ _ box <scroll.out
                    read -r bw bh bx by < <(echo "$box" | tr 'x+' '  ')
                    # The view's column: the first page's box, which the page fills to the view's
                    # foot in either program (bars below it are not the view).
                    column="${bw}x${bh}+$bx+$by"
                    xdotool windowfocus --sync "$(reader_window "$who" "$WORK/home-$who")" 2>/dev/null || true
                    xdotool mousemove $((bx + bw / 2)) $((by + 200))
                    "$WATCH" -b "$column" -S $((150 * delay + 700)) -o blank.out &
                    watcher=$!
                    sleep 0.1
                    xdotool click --repeat 150 --delay "$delay" 5
                    wait "$watcher" && awk '{print $4}' blank.out >>"$who.blank.t" \
                        && awk '{print $6}' blank.out >>"$who.inkless.t" \
                        && awk '{print $7}' blank.out >>"$who.allruns.t"
                fi
                stop_watched
            done
        done
        e_blank=nan; e_note=
        if [ -n "$EVINCE" ]; then
            e_blank=$(median <evince.blank.t)
            e_note=" (pictures without ink $(median <evince.inkless.t) %; every empty run, the page's own white too: $(median <evince.allruns.t) %)"
        fi
        ratio_row "scroll $(basename "$BOOK") with the wheel, $((1000 / delay)) notches/s: share of the view's pages left unpainted (from the screen)" \
            % "" "$(median <ours.blank.t)" "$e_blank" \
            " (pictures without ink $(median <ours.inkless.t) %; every empty run, the page's own white too: $(median <ours.allruns.t) %)" "$e_note"
    done
fi

# share_row LABEL OURS THEIRS [NOTE-OURS] [NOTE-THEIRS]: a share of the screen (%) whose goal is
# Evince's own, measured the same way; where Evince's is 0 the ratio has no meaning.
share_row() {
    awk -v l="$1" -v a="$2" -v b="$3" -v na="${4:-}" -v nb="${5:-}" -v ref="$EVINCE" 'BEGIN{
        if (ref == "" || b == "nan" || a == "nan") {
            printf "| %s | %s %%%s | | | <= Evince |\n", l, a, na
            exit
        }
        printf "| %s | %s %%%s | Evince: %s %%%s | %s | %s |\n", l, a, na, b, nb,
            (b + 0 > 0 ? sprintf("%.2f", a / b) : "-"), (a + 0 <= b + 0 ? "ok (<= Evince)" : "OVER (<= Evince)")
    }'
}

# unpainted_while WHO MS ACTION...: WHO launched on the book in a fresh home, its window given the
# focus and the pointer over its page; the screen read while ACTION moves the view (about MS long);
# "unpainted-percent inkless-percent all-runs-percent" added to WHO.moves.t. ACTION sees the view's column as
# COL_X COL_Y COL_W COL_H (the first page's box, which fills the view to its foot).
unpainted_while() {
    local who=$1 ms=$2
    shift 2
    fresh_home "$WORK/home-$who"
    if launch "$who" "$WORK/home-$who" moves.out "$BOOK"; then
        read -r _ _ _ _ _ box <moves.out
        read -r COL_W COL_H COL_X COL_Y < <(echo "$box" | tr 'x+' '  ')
        xdotool windowfocus --sync "$(reader_window "$who" "$WORK/home-$who")" 2>/dev/null || true
        xdotool mousemove $((COL_X + COL_W / 2)) $((COL_Y + 200))
        # MOVES_DUMP=DIR keeps every tenth picture read, to look at what was measured.
        local dump=()
        [ -z "${MOVES_DUMP:-}" ] || { mkdir -p "$MOVES_DUMP/$who.$RANDOM" && dump=(-d "$_"); }
        "$WATCH" -b "${COL_W}x${COL_H}+$COL_X+$COL_Y" -S $((ms + 700)) "${dump[@]}" -o moves.blank &
        local watcher=$!
        sleep 0.1
        "$@"
        wait "$watcher" && awk '{print $4, $6, $7}' moves.blank >>"$who.moves.t"
    fi
    stop_watched
}
# A key held down: PRESSES presses at 25 a second (a keyboard's usual repeat rate).
hold_key() { xdotool key --repeat "$2" --delay 40 "$1"; }
# The vertical scroll bar dragged down from its top, a pixel every 40 ms, STEPS times, by WHO:
# pressed level with the top of the view's column, where the bar's handle is at the book's start,
# on the bar beside the page: ours has a grey gap and then its bar right of the page, Evince its
# bar over the last pixels of its view, right of the page.
drag_scroll_bar() {
    local chain=() i x=$((COL_X + COL_W + 18))
    [ "$1" = ours ] || x=$((COL_X + COL_W + 6))
    for i in $(seq "$2"); do chain+=(mousemove_relative 0 1 sleep 0.04); done
    xdotool mousemove "$x" $((COL_Y + 6)) sleep 0.3 mousedown 1 sleep 0.1 "${chain[@]}" mouseup 1
}

if step moves; then
    # Moves that jump the view rather than glide it: Page Down, Space and the Down arrow each held
    # for 240 presses at 25 a second, and the scroll bar dragged; the same measure as the wheel
    # rows, ours and Evince in turns.
    # MOVES (all unless set) picks some of them: pagedown space down drag.
    for move in "pagedown:Page Down held:hold_key Next 240:9600" "space:Space held:hold_key space 240:9600" \
        "down:Down arrow held:hold_key Down 240:9600" "drag:scroll bar dragged, a pixel every 40 ms:drag_scroll_bar WHO 150:6400"; do
        IFS=: read -r name what action ms <<<"$move"
        [[ " ${MOVES:-pagedown space down drag} " == *" $name "* ]] || continue
        for who in "${WHO[@]}"; do : >"$who.moves.t"; done
        for _ in $(seq "$RUNS"); do
            for who in "${WHO[@]}"; do
                # shellcheck disable=SC2086
                unpainted_while "$who" "$ms" ${action/WHO/$who}
            done
        done
        e_share=nan; e_note=
        if [ -n "$EVINCE" ]; then
            e_share=$(awk '{print $1}' evince.moves.t | median)
            e_note=" (pictures without ink $(awk '{print $2}' evince.moves.t | median) %; every empty run, the page's own white too: $(awk '{print $3}' evince.moves.t | median) %)"
        fi
        share_row "$what over $(basename "$BOOK") at fit width: share of the view's pages left unpainted (from the screen)" \
            "$(awk '{print $1}' ours.moves.t | median)" "$e_share" \
            " (pictures without ink $(awk '{print $2}' ours.moves.t | median) %; every empty run, the page's own white too: $(awk '{print $3}' ours.moves.t | median) %)" "$e_note"
    done
fi

if step search; then
    # A search over the whole book in the window (Ctrl+F, the word, Return): the longest time the
    # window took to answer an X round trip (a _NET_WM_PING every 10 ms) from Return until the
    # reader's processes have been idle for a second, and how long that took.
    for who in "${WHO[@]}"; do : >"$who.stall.t"; : >"$who.searchms.t"; done
    for _ in $(seq "$RUNS"); do
        for who in "${WHO[@]}"; do
            fresh_home "$WORK/home-$who"
            if launch "$who" "$WORK/home-$who" search.out "$SEARCH_BOOK"; then
                window=$(reader_window "$who" "$WORK/home-$who")
                xdotool windowfocus --sync "$window" 2>/dev/null || true
                xdotool key ctrl+f
                sleep 0.5
                xdotool type --delay 20 "${SEARCH_WORD:-function}"
                sleep 0.3
                "$PING" -w "$window" -o ping.out &
                pinger=$!
                sleep 0.2
                t0=$(awk 'END {print $1}' ping.out)
                xdotool key Return
                took=$(wait_quiet "$who" "$WORK/home-$who")
                kill "$pinger" 2>/dev/null || true
                wait "$pinger" 2>/dev/null || true
                awk -v t0="${t0:-0}" -v took="$took" '$1 >= t0 && $1 <= t0 + took + 500 && $2 > m {m = $2} END {printf "%.0f\n", m}' \
                    ping.out >>"$who.stall.t"
                echo "$took" >>"$who.searchms.t"
            fi
            stop_watched
        done
    done
    e_stall=nan; e_note=
    if [ -n "$EVINCE" ]; then
        e_stall=$(median <evince.stall.t)
        e_note=" (search $(median <evince.searchms.t) ms)"
    fi
    ratio_row "search \"${SEARCH_WORD:-function}\" over $(basename "$SEARCH_BOOK") in the window: longest wait for the window to answer (X round trip)" \
        ms "" "$(median <ours.stall.t)" "$e_stall" " (search $(median <ours.searchms.t) ms)" "$e_note"
    row "search in the window: Folidex's longest wait for an X round trip" "$(median <ours.stall.t)" ms \
        "$(awk -v v="$(median <ours.stall.t)" 'BEGIN{print (v <= 50 ? "ok" : "OVER") " (bound 50 ms)"}')"
fi
