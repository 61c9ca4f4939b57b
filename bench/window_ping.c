/* Measures, from outside a program, how long its window's event loop is held: every INTERVAL-MS
 * it sends the window a _NET_WM_PING (the window manager's "are you alive" message, which a Qt or
 * GTK window answers from its main thread, as it handles any input) and times the round trip until
 * the answer comes back through the root window. A loop held for 200 ms answers about 200 ms late.
 * The same measure for any reader: nothing of the program's own log is read.
 *
 *   folidex-bench-window-ping [-i INTERVAL-MS] -w WINDOW -o FILE
 *
 * Runs until it gets SIGTERM or SIGINT, or the window goes away; writes one line a ping to FILE:
 * "sent-ms round-trip-ms", times from the tool's start (CLOCK_MONOTONIC), flushed as it goes. A
 * ping not answered within 10 s ends the run with that round trip. Exit 2 when the window does
 * not take _NET_WM_PING.
 */
#define _GNU_SOURCE
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <poll.h>
#include <xcb/xcb.h>

static volatile sig_atomic_t stop;

static void on_signal(int sig)
{
    (void)sig;
    stop = 1;
}

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

/* 1 when WM_PROTOCOLS of the window lists _NET_WM_PING. */
static int takes_ping(xcb_connection_t* c, xcb_window_t w, xcb_atom_t protocols, xcb_atom_t ping)
{
    xcb_get_property_reply_t* r
        = xcb_get_property_reply(c, xcb_get_property(c, 0, w, protocols, XCB_ATOM_ATOM, 0, 64), NULL);
    int found = 0;
    if (r && r->format == 32) {
        const xcb_atom_t* list = xcb_get_property_value(r);
        const int n = xcb_get_property_value_length(r) / 4;
        for (int i = 0; i < n; ++i)
            found = found || list[i] == ping;
    }
    free(r);
    return found;
}

int main(int argc, char** argv)
{
    double interval = 10;
    const char* out_path = NULL;
    xcb_window_t window = 0;
    int opt;
    while ((opt = getopt(argc, argv, "i:w:o:")) != -1) {
        switch (opt) {
        case 'i':
            interval = atof(optarg);
            break;
        case 'w':
            window = (xcb_window_t)strtoul(optarg, NULL, 0);
            break;
        case 'o':
            out_path = optarg;
            break;
        default:
            fprintf(stderr, "usage: %s [-i INTERVAL-MS] -w WINDOW -o FILE\n", argv[0]);
            return 1;
        }
    }
    if (!window || !out_path) {
        fprintf(stderr, "usage: %s [-i INTERVAL-MS] -w WINDOW -o FILE\n", argv[0]);
        return 1;
    }
    FILE* out = fopen(out_path, "w");
    if (!out) {
        perror(out_path);
        return 1;
    }
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(NULL, &screen_number);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    if (!takes_ping(c, window, protocols, ping)) {
        fprintf(stderr, "window 0x%x does not take _NET_WM_PING\n", window);
        return 2;
    }
    /* The answer is sent to the root window with the substructure-redirect mask and either the
     * structure (Qt) or the substructure (GTK) notify mask: select both of the notify masks. */
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    const double start = now_ms();
    uint32_t serial = 1;
    while (!stop) {
        xcb_client_message_event_t ev;
        memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = protocols;
        ev.data.data32[0] = ping;
        ev.data.data32[1] = serial; /* the timestamp field: echoed back, so it names the ping */
        ev.data.data32[2] = window;
        const double sent = now_ms();
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, (const char*)&ev);
        xcb_flush(c);
        int answered = 0, gone = 0;
        while (!answered && !stop) {
            const double waited = now_ms() - sent;
            if (waited > 10000)
                break;
            struct pollfd p = { xcb_get_file_descriptor(c), POLLIN, 0 };
            poll(&p, 1, 100);
            xcb_generic_event_t* e;
            while ((e = xcb_poll_for_event(c))) {
                const uint8_t type = e->response_type & 0x7f;
                if (type == XCB_CLIENT_MESSAGE) {
                    const xcb_client_message_event_t* m = (const xcb_client_message_event_t*)e;
                    if (m->type == protocols && m->data.data32[0] == ping && m->data.data32[1] == serial)
                        answered = 1;
                } else if (type == XCB_DESTROY_NOTIFY) {
                    if (((const xcb_destroy_notify_event_t*)e)->window == window)
                        gone = 1;
                } else if (type == 0) {
                    /* An error: the window no longer exists. */
                    gone = 1;
                }
                free(e);
            }
            if (xcb_connection_has_error(c))
                gone = 1;
            if (gone)
                break;
        }
        const double back = now_ms();
        if (gone)
            break;
        fprintf(out, "%.1f %.2f\n", sent - start, back - sent);
        fflush(out);
        if (!answered)
            break;
        ++serial;
        const double rest = interval - (now_ms() - sent);
        if (rest > 0) {
            struct timespec t = { (time_t)(rest / 1e3), (long)((rest - (double)(time_t)(rest / 1e3) * 1e3) * 1e6) };
            nanosleep(&t, NULL);
        }
    }
    fclose(out);
    xcb_disconnect(c);
    return 0;
}
