// The key path on Win32: what the web browser control and the message loop report, told to the
// shared key path (toolkit/KeyPath.h) in its words, and the key messages it lets go replayed on
// the loop's usual road.
//
// The donation's click runs synchronously inside the filter, so what it set off is known when the
// filter returns: a navigation of the top document (a BeforeNavigate2 for the control's own
// object, nested in the click) or nothing. The control only reports DocumentComplete once a new
// document's images have loaded too, so a committed document (NavigateComplete2 for the control's
// own object) is asked every kPollEvery whether it is parsed with the donation's field in it.
//
// An Enter whose click found the donate button is the donation: neither it nor its character or
// release goes on to the control, whose page would donate the key again (a form's implicit
// submission, a handler of its own).
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Automation.h"
#include "toolkit/KeyPath.h"
#include "toolkit/Settings.h"

namespace platform::win32 {

// What the key path needs of a key message.
toolkit::KeyStroke StrokeOf(const MSG& message);

class KeyHold {
 public:
  using Keys = toolkit::KeyPath<MSG>;
  using Gate = Keys::Gate;
  using Clock = Keys::Clock;

  struct Hooks {
    // The window is the browser control's or one inside it.
    std::function<bool(HWND)> forPage;
    // A modal dialog takes the keys now.
    std::function<bool()> inDialog;
    // Runs one recorded element call on the current top document.
    std::function<void(const ElementCall&)> runStep;
    // The current top document is parsed, and the elements the calls name are in it.
    std::function<bool(const std::vector<ElementCall>&)> usable;
    // The window a released key goes to, given the one it was typed into: the page's window
    // that has the keyboard focus now, as the one it was typed into may have gone with the old
    // document.
    std::function<HWND(HWND typedInto)> releaseTo;
    // A released key: the filter, then the usual road.
    std::function<void(MSG&)> deliver;
    // A line in the status bar.
    std::function<void(const std::u16string&)> notice;
    // The key path's words on access keys (toolkit::KeyPath::Loop): named as not sent, donated,
    // a donation counted.
    std::function<void(const std::vector<toolkit::NamedKey>&, std::uint64_t)> named;
    std::function<void(const std::u32string&)> donated;
    std::function<void(int)> counted;
    // A key told to be the person's answer to a dialog, sent back to the dialog's own loop,
    // which takes it as it would have: true when it went. None: keys typed while a dialog is up
    // go to it at once, but those of a stream that began before it.
    std::function<bool(const MSG&)> toDialog;
    // Arms the timer for that time (then BoundReached), or disarms it.
    std::function<void(std::optional<Clock::time_point>)> arm;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // A key message waits in the thread's queue, not yet taken. Sent messages are not handled
    // here: the key path asks in the middle of its timer.
    std::function<bool()> inputQueued = [] {
      MSG queued;
      return PeekMessageW(&queued, nullptr, WM_KEYFIRST, WM_KEYLAST,
                          PM_NOREMOVE | PM_NOYIELD | PM_QS_INPUT | PM_QS_POSTMESSAGE) != FALSE;
    };
  };

  // How often a committed document is asked whether it is usable yet.
  static constexpr std::chrono::milliseconds kPollEvery = settings::win32::kPollEvery;

  explicit KeyHold(Hooks hooks);
  KeyHold(const KeyHold&) = delete;
  KeyHold& operator=(const KeyHold&) = delete;

  // A message from the loop's queue, or from a dialog's own loop, before anything else sees it:
  // true when it is held. A message the loop is passing on is never held again.
  bool Take(const MSG& message);

  // While the loop passes a message on its usual road, live or let go. The loop's own
  // IsDialogMessage call runs the thread's message filter with it: taken there again, a key
  // let go would go back behind the held ones, to be let go again, for ever.
  class Passing {
   public:
    Passing(KeyHold& hold, const MSG& message) : hold_(hold) { hold_.passing_.push_back(message); }
    ~Passing() { hold_.passing_.pop_back(); }
    Passing(const Passing&) = delete;
    Passing& operator=(const Passing&) = delete;

   private:
    KeyHold& hold_;
  };
  // Around the filter of a message, live or replayed; `delivered` when the filter let it go on.
  void FilterBegins(const MSG& message);
  void FilterEnds(bool delivered);
  // The key-down the filter just saw was the donation's Enter: it goes no further.
  bool EnterTaken() const { return enterInFilter_ && keys_.EnterTaken(); }
  // A page element's member was invoked through the document chain.
  void ElementCalled(const ElementCall& call) { keys_.StepCalled(call); }

  // The control's events; `top`: for the control's own object, not a frame's.
  void NavigationStarting(bool top);
  void NavigationCommitted(bool top);
  void DocumentCompleted(bool top);
  // The operator opens an address or goes back or forward: told before the control is asked,
  // which announces the load inside the call; then NavigationRefused when it refused.
  void OperatorNavigates();
  void NavigationRefused();

  // The timer went off: the bound, or the time to ask the committed document.
  void BoundReached();
  // Replays the held keys the key path lets go, in order; the loop calls it after each message.
  void ReleaseDue();

  const Gate& gate() const { return keys_.gate(); }

 private:
  void Arm();
  // The character or release of the Enter the donation took, which goes nowhere.
  bool DropsPartOfTakenEnter(const MSG& message);

  bool IsPassing(const MSG& message) const;

  Hooks hooks_;
  Keys keys_;
  // The messages the loop is passing on, the innermost last.
  std::vector<MSG> passing_;
  bool inFilter_ = false;
  // When the arriving document is asked next whether it is usable.
  std::optional<Clock::time_point> nextPoll_;
  // The key-down that last went on: the characters it was translated into follow it.
  std::optional<std::pair<HWND, LPARAM>> lastDownPassed_;
  // Keys sent back to their dialog, which come through once more on their way to it.
  std::deque<MSG> sentBack_;
  // The window a replayed key was typed into, before it was sent to the page's window of now.
  HWND replayedFrom_ = nullptr;
  // An Enter key-down: the window it was typed into, the one it went to (another when it was
  // held and the page's window changed meanwhile) and its scan code. Its character and release
  // come to either window.
  struct EnterPress {
    HWND typedInto = nullptr;
    HWND deliveredTo = nullptr;
    LPARAM scan = 0;
    bool Owns(const MSG& message) const;
  };
  // The Enter the filter saw last, until the next message passes it.
  std::optional<EnterPress> enterInFilter_;
  // The Enter the donation took last, until its release.
  std::optional<EnterPress> takenEnter_;
};

}  // namespace platform::win32
