/* startup-probe TITLE SECONDS PROGRAM [ARGS...]
 * Starts PROGRAM and prints, for each top-level window it maps, the milliseconds from just before
 * the fork to the MapNotify the X server sent, and the window's name:
 *     map <ms> <name>
 * It stops at the first window named TITLE (or after SECONDS), then ends the program (SIGTERM,
 * SIGKILL if it lingers) and prints "done <status>". The watch on the root window is in place
 * before the program starts, so no map is missed. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The UTF-8 _NET_WM_NAME if set, else WM_NAME, into out. */
static void window_name(Display* display, Window window, char* out, size_t size)
{
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    out[0] = '\0';
    if (XGetWindowProperty(
            display, window, net_name, 0, 256, False, utf8, &type, &format, &count, &after, &data)
            == Success
        && data && count) {
        snprintf(out, size, "%s", (char*)data);
    } else {
        char* name = NULL;
        if (XFetchName(display, window, &name) && name) {
            snprintf(out, size, "%s", name);
            XFree(name);
        }
    }
    if (data)
        XFree(data);
}

static int finish(pid_t child)
{
    int status = 0;
    kill(child, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        nanosleep(&(struct timespec) { .tv_nsec = 10000000 }, NULL);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return status;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: startup-probe TITLE SECONDS PROGRAM [ARGS...]\n");
        return 2;
    }
    const char* title = argv[1];
    double limit_ms = atof(argv[2]) * 1e3;
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "startup-probe: no display\n");
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    double started = now_ms();
    pid_t child = fork();
    if (child == 0) {
        close(ConnectionNumber(display));
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int found = 0;
    struct pollfd connection = { .fd = ConnectionNumber(display), .events = POLLIN };
    while (!found && now_ms() - started < limit_ms) {
        if (!XPending(display)) {
            poll(&connection, 1, 10);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify)
            continue;
        double at = now_ms() - started;
        char name[512];
        window_name(display, event.xmap.window, name, sizeof name);
        printf("map %.3f %s\n", at, name);
        found = strcmp(name, title) == 0;
    }
    fflush(stdout);
    printf("done %d\n", finish(child));
    XCloseDisplay(display);
    return found ? 0 : 1;
}
