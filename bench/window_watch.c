/* Launches a program on an X display and watches the screen until its page is drawn: the same
 * measure for any reader, taken from what the screen shows, not from the program's own log.
 *
 *   folidex-bench-window-watch [-i POLL-MS] [-s SETTLE-MS] [-t TIMEOUT-MS] [-v] [-d DIR] -o FILE COMMAND [ARG...]
 *
 * The whole screen of $DISPLAY is read every POLL-MS (20) from just before the fork. Once the
 * screen has not changed for SETTLE-MS (2000), or at TIMEOUT-MS (30000), the last picture is the
 * final one; the page in it is the largest connected area of white pixels (a page's margins join
 * all of its white), and its box is compared, in tiles, with every earlier picture. Writes
 * "pid window-ms drawn-ms sharp-ms settled-ms box" to FILE, then waits, the program still running,
 * until it and every process it started have ended (the caller ends them):
 *   window-ms  the first picture that differs from the screen before the launch;
 *   drawn-ms   the first picture showing something of the page (a stand-in counts): at least half
 *              of the tiles that show ink in the final picture show some;
 *   sharp-ms   the first picture from which the page box stays as it is in the final picture;
 *   settled-ms the final picture.
 * Times are from the fork to the start of the picture's request; -1 when never seen. -v prints,
 * for every picture, how many tiles of the page box differ from the final picture; -d DIR keeps
 * every picture that differs from the one before as DIR/MS.ppm, to look at what was measured.
 *
 *   folidex-bench-window-watch -b WxH+X+Y -S DURATION-MS [-i POLL-MS] [-d DIR] -o FILE
 *
 * Launches nothing: reads the screen every POLL-MS for DURATION-MS while something else moves
 * the view, and measures how much of the view's column of pages (the box) was left unpainted: the
 * rows inside runs of empty rows (white or light grey) kWhiteRun (250) pixels tall or more, so a
 * page drawn only in part counts for the part still empty, leaving out the runs between two rows
 * of one page's drawing (the page's own white); and the pictures whose page area (its white)
 * shows no ink at all. Writes "pictures rows unpainted-rows unpainted-percent inkless-pictures
 * inkless-percent all-runs-percent" to FILE: the rows summed over pictures; the last share counts
 * every empty run, the page's own white too. The pictures before the view first changes and after
 * it has come to rest (those the same as the first or the last) count once each: the view at
 * rest is not scrolling, and where each reader comes to rest is its own. -d DIR keeps every tenth picture as DIR/MS.ppm.
 */
#define _GNU_SOURCE
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <errno.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

enum { kTile = 16 };

typedef struct
{
    double ms;
    uint64_t* tiles; /* a hash per tile */
    uint8_t* flat; /* 1 when the tile is one colour */
} Picture;

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void sleep_ms(double ms)
{
    if (ms <= 0)
        return;
    struct timespec t = { (time_t)(ms / 1e3), (long)((ms - (double)(time_t)(ms / 1e3) * 1e3) * 1e6) };
    nanosleep(&t, NULL);
}

/* The screen's pixels (32 bits each, width * height), or NULL. The caller frees. */
static uint32_t* grab(xcb_connection_t* c, xcb_window_t root, int w, int h)
{
    xcb_get_image_cookie_t cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, (uint16_t)w, (uint16_t)h, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, NULL);
    if (!reply)
        return NULL;
    const int length = xcb_get_image_data_length(reply);
    uint32_t* pixels = NULL;
    if (reply->depth >= 24 && length >= w * h * 4) {
        pixels = malloc((size_t)w * h * 4);
        if (pixels)
            memcpy(pixels, xcb_get_image_data(reply), (size_t)w * h * 4);
    }
    free(reply);
    return pixels;
}

static void summarise(const uint32_t* px, int w, int h, int tw, int th, uint64_t* tiles, uint8_t* flat)
{
    for (int ty = 0; ty < th; ++ty) {
        for (int tx = 0; tx < tw; ++tx) {
            uint64_t hash = 1469598103934665603ull;
            const uint32_t first = px[(ty * kTile) * w + tx * kTile] & 0xffffff;
            int one = 1;
            for (int y = ty * kTile; y < (ty + 1) * kTile && y < h; ++y) {
                for (int x = tx * kTile; x < (tx + 1) * kTile && x < w; ++x) {
                    const uint32_t p = px[y * w + x] & 0xffffff;
                    hash = (hash ^ p) * 1099511628211ull;
                    one &= p == first;
                }
            }
            tiles[ty * tw + tx] = hash;
            flat[ty * tw + tx] = (uint8_t)one;
        }
    }
}

/* The picture as DIR/MS.ppm, to look at what the measure saw. */
static void dump(const char* dir, double ms, const uint32_t* px, int w, int h)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%06.0f.ppm", dir, ms);
    FILE* f = fopen(path, "wb");
    if (!f)
        return;
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int i = 0; i < w * h; ++i) {
        const unsigned char rgb[3] = { (unsigned char)(px[i] >> 16), (unsigned char)(px[i] >> 8), (unsigned char)px[i] };
        fwrite(rgb, 1, 3, f);
    }
    fclose(f);
}

/* The box of the largest 4-connected area of pure white pixels; 0 when there is none. */
static int page_box(const uint32_t* px, int w, int h, int box[4])
{
    uint8_t* seen = calloc((size_t)w * h, 1);
    int* stack = malloc(sizeof(int) * (size_t)w * h);
    if (!seen || !stack) {
        free(seen);
        free(stack);
        return 0;
    }
    long best = 0;
    for (int start = 0; start < w * h; ++start) {
        if (seen[start] || (px[start] & 0xffffff) != 0xffffff)
            continue;
        long count = 0;
        int x0 = w, y0 = h, x1 = -1, y1 = -1, top = 0;
        stack[top++] = start;
        seen[start] = 1;
        while (top > 0) {
            const int i = stack[--top];
            const int x = i % w, y = i / w;
            ++count;
            if (x < x0)
                x0 = x;
            if (x > x1)
                x1 = x;
            if (y < y0)
                y0 = y;
            if (y > y1)
                y1 = y;
            const int next[4] = { x > 0 ? i - 1 : -1, x + 1 < w ? i + 1 : -1, y > 0 ? i - w : -1, y + 1 < h ? i + w : -1 };
            for (int k = 0; k < 4; ++k) {
                const int n = next[k];
                if (n >= 0 && !seen[n] && (px[n] & 0xffffff) == 0xffffff) {
                    seen[n] = 1;
                    stack[top++] = n;
                }
            }
        }
        if (count > best) {
            best = count;
            box[0] = x0, box[1] = y0, box[2] = x1, box[3] = y1;
        }
    }
    free(seen);
    free(stack);
    return best > 0;
}

/* An empty run this tall inside the view's column is a page not yet painted: a page's own margins
 * and the space between its paragraphs stay well below it at the sizes the view shows. */
enum { kWhiteRun = 250 };

static int near_white(uint32_t p)
{
    return ((p >> 16) & 0xff) >= 250 && ((p >> 8) & 0xff) >= 250 && (p & 0xff) >= 250;
}

/* White, or the light grey a reader may show where a page is still to come. */
static int light(uint32_t p)
{
    return ((p >> 16) & 0xff) >= 240 && ((p >> 8) & 0xff) >= 240 && (p & 0xff) >= 240;
}

static int dark(uint32_t p)
{
    return (((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff)) / 10 < 160;
}

/* What one picture of BOX shows: rows of the view inside empty runs of kWhiteRun or more, and
 * whether the page area shows any ink at all. A run that lies between two rows of one page's
 * drawing (a title page's gaps, the space under a chapter's last lines before a figure) is the
 * page's own white, drawn as it is: it is counted apart (ownWhiteRows), not as unpainted. A page
 * not yet painted, or painted only in part, leaves a run that reaches the page's edge, the gap
 * between pages or the view's edge. */
typedef struct
{
    long rows;
    long unpaintedRows;
    long ownWhiteRows;
    int inked;
} Unpainted;

static Unpainted measure_unpainted(const uint32_t* px, int w, int x0, int y0, int x1, int y1)
{
    Unpainted u = { y1 - y0, 0, 0, 0 };
    int runStart = -1;
    // Whether the row before the present run is a row of a page's drawing.
    int drawnAbove = 0, lastDrawn = 0;
    for (int y = y0; y <= y1; ++y) {
        int notLight = 0, white = 0, darkHere = 0;
        if (y < y1) {
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = px[y * w + x];
                white += near_white(p);
                notLight += !light(p);
                darkHere += dark(p);
            }
        }
        // A page's row: a tenth of it white or more (a line of text leaves a row far from all
        // white, never without white; the view's background between pages has none). Ink counts
        // only there, so a busy mark or a bar over the background is not a page drawn.
        if (y < y1 && 10 * white >= x1 - x0 && darkHere > 0)
            u.inked = 1;
        // An empty row: white or light grey throughout (a page still to come is one or the
        // other, and the gap between two pages drawn is neither); a few stray pixels (a busy
        // mark's edge, a cursor) do not break the run.
        const int whiteRow = y < y1 && notLight * 200 <= x1 - x0;
        // A row of a page's drawing: a page's row that is not empty (a line of text, its edge).
        const int drawn = y < y1 && !whiteRow && 10 * white >= x1 - x0;
        if (whiteRow) {
            if (runStart < 0) {
                runStart = y;
                drawnAbove = lastDrawn;
            }
        } else if (runStart >= 0) {
            if (y - runStart >= kWhiteRun) {
                if (drawnAbove && drawn)
                    u.ownWhiteRows += y - runStart;
                else
                    u.unpaintedRows += y - runStart;
            }
            runStart = -1;
        }
        lastDrawn = drawn;
    }
    return u;
}

/* The unpainted share of the view's column BOX while the screen is read for DURATION ms. */
static int watch_blank(xcb_connection_t* c, const xcb_screen_t* screen, const char* boxText, double duration,
                       double poll, const char* outPath, const char* dumpDir)
{
    const int w = screen->width_in_pixels, h = screen->height_in_pixels;
    int bw, bh, bx, by;
    if (sscanf(boxText, "%dx%d+%d+%d", &bw, &bh, &bx, &by) != 4 || bw <= 0 || bh <= 0) {
        fprintf(stderr, "a box is WxH+X+Y\n");
        return 2;
    }
    // The column's outer kEdge pixels each side are left out: an overlay scroll bar lies over
    // the page's edge there (Evince's), and would make every row of an empty page look drawn.
    enum { kEdge = 24 };
    const int x0 = (bx < 0 ? 0 : bx) + kEdge, y0 = by < 0 ? 0 : by;
    const int x1 = (bx + bw > w ? w : bx + bw) - kEdge, y1 = by + bh > h ? h : by + bh;
    if (x1 - x0 < 16 || y1 - y0 < kWhiteRun) {
        fprintf(stderr, "the box is too small\n");
        return 2;
    }
    // Each picture's figures and a hash of the box, kept until the end: the pictures before the
    // view first moves and after it has come to rest are the view at rest, not moving, and only
    // the first and last of them count.
    typedef struct
    {
        Unpainted u;
        uint64_t hash;
    } Seen;
    Seen* seen = NULL;
    long count = 0, capacity = 0;
    const double t0 = now_ms();
    while (now_ms() - t0 < duration) {
        const double asked = now_ms() - t0;
        uint32_t* px = grab(c, screen->root, w, h);
        if (!px)
            break;
        if (count == capacity) {
            capacity = capacity ? 2 * capacity : 256;
            Seen* grown = realloc(seen, (size_t)capacity * sizeof(Seen));
            if (!grown) {
                free(px);
                break;
            }
            seen = grown;
        }
        Seen* s = &seen[count++];
        s->u = measure_unpainted(px, w, x0, y0, x1, y1);
        uint64_t hash = 1469598103934665603ull;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                hash = (hash ^ (px[y * w + x] & 0xffffff)) * 1099511628211ull;
        s->hash = hash;
        if (dumpDir && count % 10 == 1)
            dump(dumpDir, asked, px, w, h);
        free(px);
        sleep_ms(poll - (now_ms() - t0 - asked));
    }
    long first = 0, last = count - 1;
    while (first + 1 < count && seen[first + 1].hash == seen[0].hash)
        ++first;
    while (last - 1 > first && seen[last - 1].hash == seen[count - 1].hash)
        --last;
    long pictures = 0, rows = 0, unpaintedRows = 0, ownWhiteRows = 0, inkless = 0;
    for (long i = first; i <= last && i < count; ++i) {
        ++pictures;
        rows += seen[i].u.rows;
        unpaintedRows += seen[i].u.unpaintedRows;
        ownWhiteRows += seen[i].u.ownWhiteRows;
        inkless += !seen[i].u.inked;
    }
    free(seen);
    FILE* out = fopen(outPath, "w");
    if (!out) {
        perror(outPath);
        return 2;
    }
    fprintf(out, "%ld %ld %ld %.1f %ld %.1f %.1f\n", pictures, rows, unpaintedRows,
            rows ? 100.0 * unpaintedRows / rows : 0.0, inkless, pictures ? 100.0 * inkless / pictures : 0.0,
            rows ? 100.0 * (unpaintedRows + ownWhiteRows) / rows : 0.0);
    return fclose(out) == 0 ? 0 : 2;
}

int main(int argc, char* argv[])
{
    double poll = 20, settle = 2000, timeout = 30000;
    int verbose = 0;
    const char* dumpDir = NULL;
    const char* outPath = NULL;
    const char* blankBox = NULL;
    double blankFor = 0;
    int opt;
    while ((opt = getopt(argc, argv, "+i:s:t:o:vd:b:S:")) != -1) {
        switch (opt) {
        case 'b':
            blankBox = optarg;
            break;
        case 'S':
            blankFor = atof(optarg);
            break;
        case 'i':
            poll = atof(optarg);
            break;
        case 's':
            settle = atof(optarg);
            break;
        case 't':
            timeout = atof(optarg);
            break;
        case 'o':
            outPath = optarg;
            break;
        case 'v':
            verbose = 1;
            break;
        case 'd':
            dumpDir = optarg;
            break;
        default:
            outPath = NULL;
            optind = argc;
            break;
        }
    }
    if (blankBox && outPath && blankFor > 0) {
        xcb_connection_t* c = xcb_connect(NULL, NULL);
        if (xcb_connection_has_error(c)) {
            fprintf(stderr, "cannot open the display\n");
            return 2;
        }
        return watch_blank(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data, blankBox, blankFor, poll, outPath, dumpDir);
    }
    if (!outPath || optind >= argc) {
        fprintf(stderr, "usage: %s [-i POLL-MS] [-s SETTLE-MS] [-t TIMEOUT-MS] [-v] [-d DIR] -o FILE COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int w = screen->width_in_pixels, h = screen->height_in_pixels;
    const int tw = (w + kTile - 1) / kTile, th = (h + kTile - 1) / kTile, nt = tw * th;
    if (w < kTile || h < kTile) {
        fprintf(stderr, "the screen is too small\n");
        return 2;
    }

    uint32_t* before = grab(c, screen->root, w, h);
    if (!before) {
        fprintf(stderr, "cannot read the screen\n");
        return 2;
    }
    uint64_t* beforeTiles = malloc(sizeof(uint64_t) * nt);
    uint8_t* beforeFlat = malloc((size_t)nt);
    summarise(before, w, h, tw, th, beforeTiles, beforeFlat);
    free(before);

    // Readers that start helpers of their own (a document per process, a daemon on the session
    // bus) leave them orphaned; they come back to this process, which reaps them at the end.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const double t0 = now_ms();
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[optind], argv + optind);
        perror(argv[optind]);
        _exit(127);
    }

    size_t count = 0, capacity = 256;
    Picture* pictures = malloc(sizeof(Picture) * capacity);
    uint32_t* last = NULL;
    double lastChange = 0;
    for (;;) {
        const double asked = now_ms() - t0;
        uint32_t* px = grab(c, screen->root, w, h);
        if (!px)
            break;
        if (count == capacity) {
            capacity *= 2;
            pictures = realloc(pictures, sizeof(Picture) * capacity);
        }
        Picture* p = &pictures[count++];
        p->ms = asked;
        p->tiles = malloc(sizeof(uint64_t) * nt);
        p->flat = malloc((size_t)nt);
        summarise(px, w, h, tw, th, p->tiles, p->flat);
        if (count == 1 || memcmp(p->tiles, pictures[count - 2].tiles, sizeof(uint64_t) * nt) != 0) {
            lastChange = asked;
            if (dumpDir)
                dump(dumpDir, asked, px, w, h);
        }
        free(last);
        last = px;
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            fprintf(stderr, "the program ended before its page settled\n");
            return 1;
        }
        const int changed = memcmp(p->tiles, beforeTiles, sizeof(uint64_t) * nt) != 0;
        if ((changed && asked - lastChange >= settle) || asked >= timeout)
            break;
        sleep_ms(poll - (now_ms() - t0 - asked));
    }
    if (!last || count == 0) {
        fprintf(stderr, "cannot read the screen\n");
        return 1;
    }

    int box[4] = { 0, 0, -1, -1 };
    const int hasPage = page_box(last, w, h, box);
    const Picture* final = &pictures[count - 1];
    double window = -1, drawn = -1, sharp = -1;
    const int bx0 = box[0] / kTile, by0 = box[1] / kTile, bx1 = box[2] / kTile, by1 = box[3] / kTile;
    for (size_t i = 0; i < count; ++i) {
        const Picture* p = &pictures[i];
        if (window < 0 && memcmp(p->tiles, beforeTiles, sizeof(uint64_t) * nt) != 0)
            window = p->ms;
        if (!hasPage)
            continue;
        // Drawn: at least half of the tiles that show something of the final page, among those
        // wholly inside the page's box (a tile across its edge shows the page's frame at once),
        // show something too; a busy spinner or a label is not the page.
        int same = 1, inked = 0, inkedNow = 0;
        for (int ty = by0; ty <= by1; ++ty) {
            for (int tx = bx0; tx <= bx1; ++tx) {
                const int t = ty * tw + tx;
                same &= p->tiles[t] == final->tiles[t];
                const int inside = tx * kTile >= box[0] && ty * kTile >= box[1] && (tx + 1) * kTile - 1 <= box[2]
                    && (ty + 1) * kTile - 1 <= box[3];
                if (inside && !final->flat[t]) {
                    ++inked;
                    inkedNow += !p->flat[t];
                }
            }
        }
        if (verbose) {
            int differ = 0;
            for (int ty = by0; ty <= by1; ++ty)
                for (int tx = bx0; tx <= bx1; ++tx)
                    differ += p->tiles[ty * tw + tx] != final->tiles[ty * tw + tx];
            fprintf(stderr, "%.0f ms: %d tiles of the page box not final; %d of the page's %d inked tiles inked\n", p->ms,
                    differ, inkedNow, inked);
        }
        if (drawn < 0 && window >= 0 && inked > 0 && 2 * inkedNow >= inked)
            drawn = p->ms;
        if (same && window >= 0) {
            if (sharp < 0)
                sharp = p->ms;
        } else {
            sharp = -1;
        }
    }
    // Written under another name and renamed, so that a script waiting for FILE reads it whole.
    char tmpPath[4096];
    snprintf(tmpPath, sizeof tmpPath, "%s.part", outPath);
    FILE* out = fopen(tmpPath, "w");
    if (!out) {
        perror(tmpPath);
        return 2;
    }
    fprintf(out, "%d %.0f %.0f %.0f %.0f %dx%d+%d+%d\n", (int)child, window, drawn, sharp, final->ms,
            box[2] - box[0] + 1, box[3] - box[1] + 1, box[0], box[1]);
    if (fclose(out) != 0 || rename(tmpPath, outPath) != 0) {
        perror(outPath);
        return 2;
    }
    // The program runs on until the caller ends it; its processes are reaped here.
    while (wait(NULL) > 0 || errno == EINTR) {
    }
    return 0;
}
