#!/usr/bin/env bash
# Sweeps PDF files from strangers through the application's document code, one process a file
# under a time limit, and checks every file it saved with qpdf.
#
#   tools/sweep/sweep.sh [--bench path/to/folidex-bench] [--timeout s] [--pages n] [--jobs n]
#                        [--out folder] [file.pdf|folder ...]
#
# Without files it first generates the corpus into <out>/corpus: hostile hand-made files
# (tools/sweep/make_corpus.py), the PDFs found under build/, and of a few seeds every variant
# qpdf and mutool write (object and cross-reference streams, linearized, uncompressed, QDF,
# RC4/AES-128/AES-256 with and without a user password), then cuts and byte flips of those.
# For a sanitizer build (build-sanitize, -DFOLIDEX_SANITIZE=ON) pass its folidex-bench.
# Results: <out>/results.tsv (file, outcome, exit code, seconds, peak KB) and a log a file in
# <out>/logs; outcomes other than ok / refused are printed at the end.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bench="$root/build/bench/folidex-bench"
timeout=60
pages=0
jobs=2
out="$root/build/sweep"
files=()
while [ $# -gt 0 ]; do
    case "$1" in
    --bench) bench="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    --pages) pages="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    -h|--help) sed -n 2,16p "$0"; exit 0 ;;
    *) files+=("$1"); shift ;;
    esac
done
[ -x "$bench" ] || { echo "no folidex-bench at $bench" >&2; exit 2; }
mkdir -p "$out/logs" "$out/work"

if [ ${#files[@]} -eq 0 ]; then
    corpus="$out/corpus"
    rm -rf "$corpus"
    mkdir -p "$corpus/hostile" "$corpus/found" "$corpus/variants" "$corpus/mutated"
    python3 "$root/tools/sweep/make_corpus.py" "$corpus/hostile" >/dev/null
    # Every PDF the builds and the test runs left behind.
    i=0
    while IFS= read -r -d '' f; do
        i=$((i + 1))
        cp "$f" "$corpus/found/$i-$(basename "$f")"
    done < <(find "$root/build" "$root/tests" -name '*.pdf' -not -path "$out/*" -print0 2>/dev/null)
    seeds=("$corpus/hostile/rich.pdf")
    for f in "$corpus"/found/*.pdf; do [ -e "$f" ] && seeds+=("$f"); done
    n=0
    for s in "${seeds[@]}"; do
        n=$((n + 1))
        b="$corpus/variants/$n"
        qpdf --object-streams=generate "$s" "$b-objstm.pdf" 2>/dev/null
        qpdf --object-streams=disable "$s" "$b-noobjstm.pdf" 2>/dev/null
        qpdf --linearize "$s" "$b-linear.pdf" 2>/dev/null
        qpdf --stream-data=uncompress "$s" "$b-uncompressed.pdf" 2>/dev/null
        qpdf --qdf "$s" "$b-qdf.pdf" 2>/dev/null
        qpdf --allow-weak-crypto --encrypt u o 40 -- "$s" "$b-rc4-40.pdf" 2>/dev/null
        qpdf --allow-weak-crypto --encrypt u o 128 --use-aes=n -- "$s" "$b-rc4-128.pdf" 2>/dev/null
        qpdf --encrypt u o 128 --use-aes=y -- "$s" "$b-aes-128.pdf" 2>/dev/null
        qpdf --encrypt u o 256 -- "$s" "$b-aes-256.pdf" 2>/dev/null
        qpdf --allow-weak-crypto --encrypt "" o 128 --use-aes=n -- "$s" "$b-rc4-128-owner.pdf" 2>/dev/null
        qpdf --encrypt "" o 128 --use-aes=y -- "$s" "$b-aes-128-owner.pdf" 2>/dev/null
        qpdf --encrypt "" o 256 -- "$s" "$b-aes-256-owner.pdf" 2>/dev/null
        qpdf --encrypt "" "" 256 -- "$s" "$b-aes-256-empty.pdf" 2>/dev/null
        mutool clean -d "$s" "$b-mutool-d.pdf" >/dev/null 2>&1
        mutool clean -gggz "$s" "$b-mutool-gz.pdf" >/dev/null 2>&1
        mutool clean -l "$s" "$b-mutool-l.pdf" >/dev/null 2>&1
        mutool clean -ggg -E aes-256 -O o "$s" "$b-mutool-aes-owner.pdf" >/dev/null 2>&1
        mutool clean -E rc4-40 -U u -O o "$s" "$b-mutool-rc4.pdf" >/dev/null 2>&1
    done
    # A variant a tool could not write is no file to sweep.
    find "$corpus/variants" -type f -empty -delete
    # Cut and flipped: the stream variants (their cross-reference and object streams), the
    # encrypted ones and the uncompressed ones.
    python3 "$root/tools/sweep/make_corpus.py" --mutate "$corpus/mutated" "$corpus"/variants/1-objstm.pdf \
        "$corpus"/variants/1-aes-256-owner.pdf "$corpus"/variants/1-rc4-128-owner.pdf \
        "$corpus"/variants/1-linear.pdf "$corpus"/variants/1-mutool-d.pdf >/dev/null
    files=("$corpus")
fi

list="$out/files.txt"
: > "$list"
for f in "${files[@]}"; do
    if [ -d "$f" ]; then find "$f" -type f -name '*.pdf' | sort >> "$list"; else echo "$f" >> "$list"; fi
done
echo "sweeping $(wc -l < "$list") files with $bench" >&2

one() {
    local f="$1" id work log rc start secs kb outcome
    id="$(echo "$f" | md5sum | cut -c1-12)"
    work="$out/work/$id"
    log="$out/logs/$id-$(basename "$f" .pdf).log"
    rm -rf "$work"
    mkdir -p "$work"
    start=$(date +%s.%N)
    /usr/bin/time -f 'peak-kb %M' -o "$work/time" timeout -s KILL "$timeout" "$bench" sweep "$f" "$work" "$pages" > "$log" 2>&1
    rc=$?
    secs=$(echo "$(date +%s.%N) - $start" | bc)
    kb=$(sed -n 's/.*peak-kb \([0-9]*\).*/\1/p' "$work/time" 2>/dev/null | tail -1)
    case $rc in
    0) outcome=ok ;;
    3) outcome=refused ;;
    6) outcome=save-failed ;;
    7) outcome=reopen-failed ;;
    137|124) outcome=timeout ;;
    *) outcome=crash ;;
    esac
    if grep -qE 'ERROR: (Address|Undefined|Leak)Sanitizer|runtime error:' "$log"; then outcome=sanitizer; fi
    if [ $rc = 0 ] && [ -f "$work/saved.pdf" ]; then
        qpdf --check "$work/saved.pdf" >> "$log" 2>&1
        case $? in
        0) ;;
        3) outcome=ok-qpdf-warnings ;;
        *) outcome=qpdf-failed ;;
        esac
    fi
    printf '%s\t%s\t%s\t%.1f\t%s\n' "$f" "$outcome" "$rc" "$secs" "${kb:-0}"
    rm -rf "$work"
}
export -f one
export out bench timeout pages
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:hard_rss_limit_mb=3000:max_allocation_size_mb=1024:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
tr '\n' '\0' < "$list" | xargs -0 -n1 -P "$jobs" bash -c 'one "$0"' > "$out/results.tsv"
echo "outcomes:" >&2
cut -f2 "$out/results.tsv" | sort | uniq -c >&2
echo "slowest:" >&2
sort -t$'\t' -k4 -g -r "$out/results.tsv" | head -5 >&2
echo "largest peak memory (KB):" >&2
sort -t$'\t' -k5 -g -r "$out/results.tsv" | head -5 >&2
bad=$(awk -F'\t' '$2 != "ok" && $2 != "refused" && $2 != "ok-qpdf-warnings"' "$out/results.tsv")
if [ -n "$bad" ]; then
    echo "needs a look:" >&2
    echo "$bad" >&2
    exit 1
fi
