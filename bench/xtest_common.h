// What the XTest typing helpers share: their command line (FIRST COUNT GAP_MS), the display
// with its digit and Return key codes, a pause, the wall clock and the real-time priority.
// Header-only, so that each helper still builds from its one .c file.
#ifndef VARQUELO_BENCH_XTEST_COMMON_H
#define VARQUELO_BENCH_XTEST_COMMON_H

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct {
  long first;  // key i (0-based) is the decimal first+i
  long count;
  long gap_ms;
} XtestArgs;

typedef struct {
  Display* display;
  KeyCode digits[10];
  KeyCode enter;
} XtestKeyboard;

// Reads FIRST COUNT GAP_MS; returns 0, or the exit status after saying what is wrong.
static inline int XtestReadArgs(const char* name, int argc, char** argv, XtestArgs* args) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s FIRST COUNT GAP_MS\n", argv[0]);
    return 2;
  }
  args->first = strtol(argv[1], NULL, 10);
  args->count = strtol(argv[2], NULL, 10);
  args->gap_ms = strtol(argv[3], NULL, 10);
  if (args->first < 0 || args->count <= 0 || args->gap_ms < 0) {
    fprintf(stderr, "%s: bad arguments\n", name);
    return 2;
  }
  return 0;
}

// Opens the display and finds the keys; returns 0, or the exit status after saying what is
// missing.
static inline int XtestOpenKeyboard(const char* name, XtestKeyboard* k) {
  k->display = XOpenDisplay(NULL);
  if (!k->display) {
    fprintf(stderr, "%s: cannot open the display\n", name);
    return 1;
  }
  int ev, er, major, minor;
  if (!XTestQueryExtension(k->display, &ev, &er, &major, &minor)) {
    fprintf(stderr, "%s: the X server has no XTest extension\n", name);
    return 1;
  }
  for (int i = 0; i < 10; i++) k->digits[i] = XKeysymToKeycode(k->display, XK_0 + i);
  k->enter = XKeysymToKeycode(k->display, XK_Return);
  if (!k->enter || !k->digits[0]) {
    fprintf(stderr, "%s: the keyboard map has no Return or digit keys\n", name);
    return 1;
  }
  return 0;
}

// Preempted between a flush and the clock read, a helper would stamp a key late; a real-time
// priority keeps other programs from running in between. Returns whether it was granted.
static inline int XtestAskRealtime(void) {
  const struct sched_param priority = {.sched_priority = 1};
  return sched_setscheduler(0, SCHED_FIFO, &priority) == 0;
}

static inline void Pause(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) == -1 && errno == EINTR) {
  }
}

static inline double EpochMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

#endif  // VARQUELO_BENCH_XTEST_COMMON_H
