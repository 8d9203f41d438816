// SPDX-License-Identifier: GPL-3.0-or-later
/* Starts a program and prints the milliseconds until its first top-level
 * window is mapped on the X display, then ends the program.
 * Usage: map_time PROGRAM [ARG...]; exits 1 when nothing maps within 20 s or
 * the program ends first. */
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: map_time PROGRAM [ARG...]\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "map_time: no X display\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL)); /* the mask is in place */

    const double start = now_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int found = 0, status = 0;
    double mapped = 0;
    struct pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
    while (!found && now_ms() - start < 20000) {
        xcb_generic_event_t* e;
        while (!found && (e = xcb_poll_for_event(c)) != NULL) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const xcb_map_notify_event_t* m = (const xcb_map_notify_event_t*)e;
                if (!m->override_redirect) {
                    mapped = now_ms();
                    found = 1;
                }
            }
            free(e);
        }
        if (!found && waitpid(pid, &status, WNOHANG) == pid) {
            fprintf(stderr, "map_time: %s ended before its window mapped (status %d)\n", argv[1], status);
            return 1;
        }
        if (!found)
            poll(&p, 1, 100);
    }
    kill(pid, SIGTERM);
    waitpid(pid, NULL, 0);
    if (!found)
        return 1;
    printf("%.1f\n", mapped - start);
    return 0;
}
