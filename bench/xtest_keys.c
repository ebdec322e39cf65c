// Types numbered keys through XTest, one keystroke at a time: each digit, then Enter, pressed
// GAP_MS after the one before, and prints the wall-clock instant each press was flushed to the
// X server.
//
//   xtest_keys FIRST COUNT GAP_MS
//
// Key i (0-based) is the decimal FIRST+i. Output: "realtime 1|0" (whether the helper got a
// real-time priority), then one line per key: "KEY T1 ... TN TENTER", the epoch instants in ms
// right after each digit's press and the Enter's press were flushed.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kMaxDigits = 20 };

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

// Presses and releases one key; returns the instant the press was flushed.
static double Stroke(Display* d, KeyCode code) {
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XFlush(d);
  const double sent = EpochMs();
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XFlush(d);
  return sent;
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
    fprintf(stderr, "xtest_keys: bad arguments\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xtest_keys: cannot open the display\n");
    return 1;
  }
  int ev, er, major, minor;
  if (!XTestQueryExtension(d, &ev, &er, &major, &minor)) {
    fprintf(stderr, "xtest_keys: the X server has no XTest extension\n");
    return 1;
  }
  KeyCode digits[10];
  for (int i = 0; i < 10; i++) digits[i] = XKeysymToKeycode(d, XK_0 + i);
  const KeyCode enter = XKeysymToKeycode(d, XK_Return);
  if (!enter || !digits[0]) {
    fprintf(stderr, "xtest_keys: the keyboard map has no Return or digit keys\n");
    return 1;
  }

  // Preempted between the flush and the clock read, the helper would stamp a key late.
  const struct sched_param priority = {.sched_priority = 1};
  const int realtime = sched_setscheduler(0, SCHED_FIFO, &priority) == 0;

  double* sent = calloc((size_t)count * (kMaxDigits + 1), sizeof *sent);
  int* lengths = calloc((size_t)count, sizeof *lengths);
  if (!sent || !lengths) return 1;
  for (long i = 0; i < count; i++) {
    char key[kMaxDigits + 1];
    snprintf(key, sizeof key, "%ld", first + i);
    double* row = sent + i * (kMaxDigits + 1);
    int n = 0;
    for (const char* c = key; *c; c++) {
      row[n++] = Stroke(d, digits[*c - '0']);
      Pause(gap);
    }
    row[n] = Stroke(d, enter);
    lengths[i] = n;
    Pause(gap);
  }
  XSync(d, False);
  // Printed at the end: writing while typing would add work between the keys.
  printf("realtime %d\n", realtime);
  for (long i = 0; i < count; i++) {
    printf("%ld", first + i);
    for (int k = 0; k <= lengths[i]; k++) printf(" %.3f", sent[i * (kMaxDigits + 1) + k]);
    printf("\n");
  }
  free(sent);
  free(lengths);
  XCloseDisplay(d);
  return 0;
}
