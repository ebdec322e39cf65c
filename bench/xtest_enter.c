// Types numbered keys, each followed by Enter, through XTest, and prints for every key the
// wall-clock instant its Enter press was flushed to the X server.
//
//   xtest_enter FIRST COUNT GAP_MS
//
// Key i (0-based) is the decimal FIRST+i. Output: "realtime 1|0" (whether the helper got a
// real-time priority), then one line per key: "KEY AFTER_MS BEFORE_MS", the epoch instants
// right after the press was flushed and right before it was queued.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void Pause(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) == -1 && errno == EINTR) {
  }
}

static double EpochMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

static void Tap(Display* d, KeyCode code) {
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s FIRST COUNT GAP_MS\n", argv[0]);
    return 2;
  }
  const long first = strtol(argv[1], NULL, 10);
  const long count = strtol(argv[2], NULL, 10);
  const long gap = strtol(argv[3], NULL, 10);
  if (first < 0 || count <= 0 || gap < 0) {
    fprintf(stderr, "xtest_enter: bad arguments\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xtest_enter: cannot open the display\n");
    return 1;
  }
  int ev, er, major, minor;
  if (!XTestQueryExtension(d, &ev, &er, &major, &minor)) {
    fprintf(stderr, "xtest_enter: the X server has no XTest extension\n");
    return 1;
  }
  KeyCode digits[10];
  for (int i = 0; i < 10; i++) digits[i] = XKeysymToKeycode(d, XK_0 + i);
  const KeyCode enter = XKeysymToKeycode(d, XK_Return);
  if (!enter || !digits[0]) {
    fprintf(stderr, "xtest_enter: the keyboard map has no Return or digit keys\n");
    return 1;
  }

  // Preempted between the flush and the clock read, the helper would stamp an Enter late;
  // a real-time priority keeps other programs from running in between.
  const struct sched_param priority = {.sched_priority = 1};
  const int realtime = sched_setscheduler(0, SCHED_FIFO, &priority) == 0;

  double* sent = calloc((size_t)count, sizeof *sent);
  double* before = calloc((size_t)count, sizeof *before);
  if (!sent || !before) return 1;
  for (long i = 0; i < count; i++) {
    char key[32];
    snprintf(key, sizeof key, "%ld", first + i);
    for (const char* c = key; *c; c++) Tap(d, digits[*c - '0']);
    XSync(d, False);
    // The digits settle in the page first, so that the Enter is timed alone.
    Pause(gap / 2);
    before[i] = EpochMs();
    XTestFakeKeyEvent(d, enter, True, CurrentTime);
    XFlush(d);
    sent[i] = EpochMs();
    XTestFakeKeyEvent(d, enter, False, CurrentTime);
    XFlush(d);
    Pause(gap - gap / 2);
  }
  XSync(d, False);
  // Printed at the end: writing while typing would add work between the keys.
  printf("realtime %d\n", realtime);
  for (long i = 0; i < count; i++) printf("%ld %.3f %.3f\n", first + i, sent[i], before[i]);
  free(sent);
  free(before);
  XCloseDisplay(d);
  return 0;
}
