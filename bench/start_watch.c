// Starts a program in a session of its own and times, from the exec, when its top-level window
// becomes viewable and when that window's caption first reads TITLE. The program is left
// running; the caller ends it through its process group.
//
//   start_watch TITLE TIMEOUT_MS LOG PROGRAM [ARGUMENT...]
//
// The program's output goes to LOG, so that it holds no pipe of the caller open.
//
// Output lines: "pid N", "window 0xID", "shown_ms X", "loaded_ms Y" (the last ones only when
// reached; otherwise "error ..." and exit status 1).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

// Windows come and go while the tree is walked; a vanished one is simply skipped.
static int IgnoreErrors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

static long PidOf(Display* d, Window w, Atom netWmPid) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  long pid = -1;
  if (XGetWindowProperty(d, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                         &data) == Success &&
      data && n == 1 && format == 32) {
    pid = (long)*(unsigned long*)data;
  }
  if (data) XFree(data);
  return pid;
}

static int Viewable(Display* d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// The program's viewable window among the top-level windows and, under a reparenting window
// manager, their children.
static Window FindShown(Display* d, Window root, long pid, Atom netWmPid) {
  Window r, p, *top = NULL;
  unsigned int n = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &r, &p, &top, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; i++) {
    if (PidOf(d, top[i], netWmPid) == pid && Viewable(d, top[i])) {
      found = top[i];
      break;
    }
    Window* kids = NULL;
    unsigned int k = 0;
    if (XQueryTree(d, top[i], &r, &p, &kids, &k)) {
      for (unsigned int j = 0; j < k; j++) {
        if (PidOf(d, kids[j], netWmPid) == pid && Viewable(d, kids[j])) {
          found = kids[j];
          break;
        }
      }
      if (kids) XFree(kids);
    }
  }
  if (top) XFree(top);
  return found;
}

static int CaptionIs(Display* d, Window w, Atom netWmName, Atom utf8, const char* title) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  int same = 0;
  if (XGetWindowProperty(d, w, netWmName, 0, 1024, False, utf8, &type, &format, &n, &after,
                         &data) == Success &&
      data && format == 8) {
    same = n == strlen(title) && memcmp(data, title, n) == 0;
  }
  if (data) XFree(data);
  return same;
}

static int Exited(pid_t pid) {
  int status;
  return waitpid(pid, &status, WNOHANG) == pid;
}

// Whether to keep waiting for the stage named by `what`: no when the program has exited or the
// time is up, after printing why.
static int StillWaiting(pid_t pid, double start, double timeout, const char* what) {
  if (Exited(pid)) {
    printf("error the program exited before %s\n", what);
    return 0;
  }
  if (Now() - start > timeout) {
    printf("error %s did not happen within %.0f ms\n", what, timeout);
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s TITLE TIMEOUT_MS LOG PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const char* title = argv[1];
  const double timeout = strtod(argv[2], NULL);
  const char* log = argv[3];
  const char* program = argv[4];
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "start_watch: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  const Window root = DefaultRootWindow(d);
  const Atom netWmPid = XInternAtom(d, "_NET_WM_PID", False);
  const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XSync(d, False);

  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) {
    perror("start_watch: fork");
    return 1;
  }
  if (pid == 0) {
    setsid();
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    close(in);
    close(out);
    close(ConnectionNumber(d));
    execvp(program, argv + 4);
    fprintf(stderr, "start_watch: cannot run %s: %s\n", program, strerror(errno));
    _exit(127);
  }
  printf("pid %d\n", (int)pid);
  fflush(stdout);

  Window w = 0;
  while (!(w = FindShown(d, root, pid, netWmPid))) {
    if (!StillWaiting(pid, start, timeout, "showing a window")) return 1;
    usleep(1000);
  }
  const double shown = Now() - start;
  printf("window 0x%lx\nshown_ms %.1f\n", (unsigned long)w, shown);
  fflush(stdout);

  // Caption changes arrive as property events; the short poll only bounds a missed one.
  XSelectInput(d, w, PropertyChangeMask);
  XSync(d, False);
  struct pollfd pfd = {ConnectionNumber(d), POLLIN, 0};
  while (!CaptionIs(d, w, netWmName, utf8, title)) {
    if (!StillWaiting(pid, start, timeout, "the caption read the home page title")) return 1;
    poll(&pfd, 1, 5);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
    }
  }
  printf("loaded_ms %.1f\n", Now() - start);
  XCloseDisplay(d);
  return 0;
}
