// Every timing, name and engine setting that shapes what the program does, in one table, each
// with why it has its value. Code reads them from here; a value changed here changes the
// behaviour everywhere it applies. Pixel layout and protocol numbers (message numbers, DISPIDs)
// are not settings and live with their code.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace settings {

using std::chrono::milliseconds;

// The portal's page: what a donation works on.
namespace page {
// The donate button the Enter clicks, and the access-key field the focus goes back to: the
// portal's own element names (id or name).
inline constexpr char16_t kDonateButtonName[] = u"btnDoarDocumento";
inline constexpr char16_t kAccessKeyFieldName[] = u"chaveAcesso";
}  // namespace page

// The main window.
namespace window {
// The first page is opened this long after the window shows, once it is drawn.
inline constexpr unsigned kFirstPageAfterMs = 1000;
// Linux: the window is fitted to its monitor's work area this long after it is shown, once a
// window manager has placed its frame (its size is known only then).
inline constexpr unsigned kFitAfterPlacedMs = 100;
}  // namespace window

// The key path: how long keys wait after an Enter, and how a scan is told from a person.
namespace keys {
// How long keys wait for a page that does not finish its donation: longer than a portal's
// usual answer, short enough that an operator still waits for the notice.
inline constexpr milliseconds kBound{8000};
// The longest keys wait, from the Enter, for a new document still arriving or a request still
// being answered: a portal that answers slowly has not stopped answering.
inline constexpr milliseconds kLongestArrival{30000};
// How long a page that did not answer in time has to say its access-key field has the focus:
// a live page answers within a few frames.
inline constexpr milliseconds kFocusAnswer{1500};
// Keys closer together than this are one stream, as a scanner types them (a few ms apart); a
// person, even answering a dialog that has just appeared, takes longer.
inline constexpr milliseconds kScannerGap{100};
// The shortest access key told from a person's typing: a user name or number is shorter, and
// is not typed at a scanner's pace; an access key has 44 digits.
inline constexpr std::size_t kShortestScan = 20;
// More keys than this without an Enter are not an access key being typed: none is kept.
inline constexpr std::size_t kMostHanded = 512;
// When a dialog's key is due to be told apart but input waits in the queue, it is heard first;
// the decision is put off this little, at most one scanner's gap past its time.
inline constexpr milliseconds kQueuedInputFirst{2};
// The end of an access key a notice shows: enough to find the receipt, short enough for the
// status bar.
inline constexpr std::size_t kShownKeyTail = 6;
}  // namespace keys

// The list of keys not sent (Linux).
namespace not_sent {
// The count of waiting keys is read a few times a second, not at every key.
inline constexpr unsigned kWaitingPollMs = 200;
// After the list closes, the page is asked this often, this many times (a second in all),
// whether its field has the keyboard again before keys are sent again.
inline constexpr unsigned kPageBackEveryMs = 50;
inline constexpr int kPageBackTries = 20;
// The question when the program closes with keys at risk.
inline constexpr const char* kCloseTitle = "Varquelo";
// After "Copy and close" with no clipboard manager to hand the keys to, the program stays,
// its window gone, holding the clipboard until another program takes it, this long at most.
inline constexpr unsigned kClipboardKeptSeconds = 600;
}  // namespace not_sent

// Keys the engine hands back to the window (Linux).
namespace handed_back {
// Keys passed to the page remembered to recognise the one coming back: it comes back within a
// few keys; more would only cost.
inline constexpr std::size_t kRemembered = 64;
}  // namespace handed_back

// The program's script in the page (Linux). Injected into the script's text.
namespace page_script {
// A donated key left in its field is waited for up to this long while the page clears it by a
// timer of its own; a page that keeps it for good gets the next keys after that.
inline constexpr unsigned kKeyStaysMs = 1000;
// How often the field is looked at meanwhile: the page's timers are rarely finer.
inline constexpr unsigned kKeyStaysCheckMs = 10;
// An answer page may keep its field disabled for a moment ("please wait"): waited for up to
// this long, well within the bound.
inline constexpr unsigned kFieldWaitMs = 5000;
inline constexpr unsigned kFieldWaitCheckMs = 20;
// A page that is not drawn (a hidden window) gets no animation frame: its own focus is taken
// as placed after this long.
inline constexpr unsigned kOwnFocusLatestMs = 100;
// The engine tells the program of a request a click sent a few ms after the click: the page is
// asked again this much later.
inline constexpr unsigned kRecheckLaterMs = 12;
}  // namespace page_script

// The page's own dialogs and a page that stops answering (Linux).
namespace page_notices {
// A notice opened less than this after the previous one closed is in a row with it; from the
// second in a row on, it offers to stop the page's notices.
inline constexpr milliseconds kInARow{1000};
// A navigation that has not started after this long is no longer waited for: the engine's
// verdict on a page that stopped answering has nothing to do with it then.
inline constexpr milliseconds kStuckPageWait{15000};
}  // namespace page_notices

// Windows the page opens (receipts).
namespace receipts {
// Linux: at most this size, so that the main window's field stays in view beside it.
inline constexpr int kWidth = 640;
inline constexpr int kHeight = 560;
// Its distance from the main window's corner, and the cascade of several, which starts again
// after kCascadeSteps so that none leaves the screen.
inline constexpr int kMargin = 32;
inline constexpr int kCascadeStep = 28;
inline constexpr int kCascadeSteps = 6;
// Windows: beside the main window on the right of its work area, this share of its width (no
// narrower than kMinWidthPx) and of its height, this share of its width from the edge.
inline constexpr int kWidthPercent = 45;
inline constexpr int kMinWidthPx = 320;
inline constexpr int kHeightPercent = 85;
inline constexpr int kMarginPerWidth = 50;
}  // namespace receipts

// The Windows key hold.
namespace win32 {
// How often a committed document is asked whether it is usable yet: the control reports no
// parsing of its own, and a scan's next key comes within a few tens of ms.
inline constexpr milliseconds kPollEvery{50};
}  // namespace win32

// The Linux engine's settings, by property name, each set on the web view's WebKitSettings.
namespace engine {
struct Setting {
  const char* property;
  // A boolean's "true" or "false", or an enumeration's nick.
  const char* value;
};
inline constexpr Setting kSettings[] = {
    // Software rendering: far less memory, and a form page needs no GPU.
    {"hardware-acceleration-policy", "never"},
    // No inspector in the page's context menu: the operator has no use for it.
    {"enable-developer-extras", "false"},
    // The page's console is the page's: nothing of it reaches the program's output.
    {"enable-write-console-messages-to-stdout", "false"},
};
// Engine features turned on: the engine drops its record of the key events passed to a page
// when the page asks for a window during a key press the records vouch for (see the page
// script's throwaway window); without it, ~300 bytes a keystroke stay for the page's life.
inline constexpr const char* kFeaturesOn[] = {"VerifyWindowOpenUserGestureFromUIProcess"};
}  // namespace engine

// The program's files (Linux). Where an installed program's data and engine lie relative to it
// depends on the install layout: the build passes those (VARQUELO_DATA_FROM_PROGRAM,
// VARQUELO_ENGINE_FROM_PROGRAM, and VARQUELO_ENGINE_FILE, the module's name it builds).
namespace files {
// The message catalogue's domain and the icon's name.
inline constexpr const char* kName = "varquelo";
// The data folder beside a program run from its build tree.
inline constexpr const char* kDataBesideProgram = "share";
}  // namespace files

}  // namespace settings
