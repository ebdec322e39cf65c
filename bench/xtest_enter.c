// Types numbered keys, each followed by Enter, through XTest, and prints for every key the
// wall-clock instant its Enter press was flushed to the X server.
//
//   xtest_enter FIRST COUNT GAP_MS
//
// Key i (0-based) is the decimal FIRST+i. Output: "realtime 1|0" (whether the helper got a
// real-time priority), then one line per key: "KEY AFTER_MS BEFORE_MS", the epoch instants
// right after the press was flushed and right before it was queued.
#include "xtest_common.h"

static void Tap(Display* d, KeyCode code) {
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
}

int main(int argc, char** argv) {
  XtestArgs args;
  int status = XtestReadArgs("xtest_enter", argc, argv, &args);
  if (status) return status;
  XtestKeyboard k;
  status = XtestOpenKeyboard("xtest_enter", &k);
  if (status) return status;
  Display* d = k.display;
  const long first = args.first, count = args.count, gap = args.gap_ms;

  const int realtime = XtestAskRealtime();

  double* sent = calloc((size_t)count, sizeof *sent);
  double* before = calloc((size_t)count, sizeof *before);
  if (!sent || !before) return 1;
  for (long i = 0; i < count; i++) {
    char key[32];
    snprintf(key, sizeof key, "%ld", first + i);
    for (const char* c = key; *c; c++) Tap(d, k.digits[*c - '0']);
    XSync(d, False);
    // The digits settle in the page first, so that the Enter is timed alone.
    Pause(gap / 2);
    before[i] = EpochMs();
    XTestFakeKeyEvent(d, k.enter, True, CurrentTime);
    XFlush(d);
    sent[i] = EpochMs();
    XTestFakeKeyEvent(d, k.enter, False, CurrentTime);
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
