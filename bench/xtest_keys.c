// Types numbered keys through XTest, one keystroke at a time: each digit, then Enter, pressed
// GAP_MS after the one before, and prints the wall-clock instant each press was flushed to the
// X server.
//
//   xtest_keys FIRST COUNT GAP_MS
//
// Key i (0-based) is the decimal FIRST+i. Output: "realtime 1|0" (whether the helper got a
// real-time priority), then one line per key: "KEY T1 ... TN TENTER", the epoch instants in ms
// right after each digit's press and the Enter's press were flushed.
#include "xtest_common.h"

enum { kMaxDigits = 20 };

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
  XtestArgs args;
  int status = XtestReadArgs("xtest_keys", argc, argv, &args);
  if (status) return status;
  XtestKeyboard k;
  status = XtestOpenKeyboard("xtest_keys", &k);
  if (status) return status;
  Display* d = k.display;
  const long first = args.first, count = args.count, gap = args.gap_ms;

  const int realtime = XtestAskRealtime();

  double* sent = calloc((size_t)count * (kMaxDigits + 1), sizeof *sent);
  int* lengths = calloc((size_t)count, sizeof *lengths);
  if (!sent || !lengths) return 1;
  for (long i = 0; i < count; i++) {
    char key[kMaxDigits + 1];
    snprintf(key, sizeof key, "%ld", first + i);
    double* row = sent + i * (kMaxDigits + 1);
    int n = 0;
    for (const char* c = key; *c; c++) {
      row[n++] = Stroke(d, k.digits[*c - '0']);
      Pause(gap);
    }
    row[n] = Stroke(d, k.enter);
    lengths[i] = n;
    Pause(gap);
  }
  XSync(d, False);
  // Printed at the end: writing while typing would add work between the keys.
  printf("realtime %d\n", realtime);
  for (long i = 0; i < count; i++) {
    printf("%ld", first + i);
    for (int j = 0; j <= lengths[i]; j++) printf(" %.3f", sent[i * (kMaxDigits + 1) + j]);
    printf("\n");
  }
  free(sent);
  free(lengths);
  XCloseDisplay(d);
  return 0;
}
