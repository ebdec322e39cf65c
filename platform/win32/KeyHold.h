// The key path on Win32: what the web browser control and the message loop report, told to the
// shared key path (toolkit/KeyPath.h) in its words, and the key messages it lets go replayed on
// the loop's usual road.
//
// The donation's click runs synchronously inside the filter, so what it set off is known when the
// filter returns: a navigation of the top document (a BeforeNavigate2 for the control's own
// object, nested in the click) or nothing. The control only reports DocumentComplete once a new
// document's images have loaded too, so a committed document (NavigateComplete2 for the control's
// own object) is asked every settings::win32::kPollEvery whether it is parsed with the donation's
// field in it.
//
// An Enter whose click found the donate button is the donation: neither it nor its character or
// release goes on to the control, whose page would donate the key again (a form's implicit
// submission, a handler of its own).
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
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

// The key path's loop and page on Win32, in one class: the message loop holds and replays the
// keys, and the page is the control's top document, reached through its automation.
class KeyHold : public ElementCalls, private toolkit::KeyLoop<MSG>, private toolkit::KeyPage {
 public:
  using Keys = toolkit::KeyPath<MSG>;
  using Gate = Keys::Gate;
  using Clock = Keys::Clock;

  // The message loop around the key path, which the backend implements in the class that runs
  // it (and a test in its own).
  class MessageLoop : public toolkit::KeysTold {
   public:
    // The window is the browser control's or one inside it.
    virtual bool ForPage(HWND window) const = 0;
    // A modal dialog takes the keys now.
    virtual bool InDialog() const = 0;
    // Runs one recorded element call on the current top document; throws when it cannot.
    virtual void RunStep(const ElementCall& call) = 0;
    // The current top document is parsed, and the elements the calls name are in it.
    virtual bool Usable(const std::vector<ElementCall>& calls) = 0;
    // The window a released key goes to, given the one it was typed into: the page's window
    // that has the keyboard focus now, as the one it was typed into may have gone with the old
    // document.
    virtual HWND ReleaseTo(HWND typedInto) = 0;
    // A released key: the filter, then the usual road.
    virtual void Deliver(MSG& message) = 0;
    // True when a key told to be the person's answer to a dialog can be sent back to the
    // dialog's own loop (SendToDialog), which takes it as it would have; false: keys typed
    // while a dialog is up go to it at once, but those of a stream that began before it.
    virtual bool SendsBackToDialog() const { return false; }
    // True when it went.
    virtual bool SendToDialog(const MSG& /*message*/) { return false; }
    // Arms the timer for that time (then BoundReached), or disarms it.
    virtual void Arm(std::optional<Clock::time_point> at) = 0;
    virtual Clock::time_point Now() const { return Clock::now(); }
    // A key message waits in the thread's queue, not yet taken. Sent messages are not handled
    // here: the key path asks in the middle of its timer.
    virtual bool InputQueued() const {
      MSG queued;
      return PeekMessageW(&queued, nullptr, WM_KEYFIRST, WM_KEYLAST,
                          PM_NOREMOVE | PM_NOYIELD | PM_QS_INPUT | PM_QS_POSTMESSAGE) != FALSE;
    }

   protected:
    ~MessageLoop() = default;
  };

  // `loop` must outlive this.
  explicit KeyHold(MessageLoop& loop);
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
  bool MayCall(const ElementCall& call) override { return keys_.MayCall(call); }
  void ElementCalled(const ElementCall& call) override { keys_.StepCalled(call); }

  // The control's events; `top`: for the control's own object, not a frame's.
  void NavigationStarting(bool top);
  void NavigationCommitted(bool top);
  // The control's navigation failed: `status` an HTTP status (400 to 599), the answer; or the
  // network's error, when no answer came (no connection, no such server), or a navigation
  // stopped or redirected, which failed nothing.
  void NavigationError(bool top, std::int32_t status);
  void DocumentCompleted(bool top);
  // The operator opens an address or goes back or forward: told before the control is asked,
  // which announces the load inside the call; then NavigationRefused when it refused.
  void OperatorNavigates();
  // No page comes of the navigation announced: the control refused it, or it was a download.
  void NavigationRefused();

  // The timer went off: the bound, or the time to ask the committed document.
  void BoundReached();
  // Replays the held keys the key path lets go, in order; the loop calls it after each message.
  void ReleaseDue();

  const Gate& gate() const { return keys_.gate(); }
  const toolkit::Scan& LastScan() const { return keys_.LastScan(); }
  toolkit::KeysAtRisk AtRisk() const { return keys_.AtRisk(); }

 private:
  // The key path's loop.
  Clock::time_point Now() const override { return loop_.Now(); }
  void Arm(std::optional<Clock::time_point>) override { Arm(); }
  bool InModalLoop() const override { return loop_.InDialog(); }
  void Replay(MSG& message) override;
  // The control's events come inside its own window procedure: the loop lets the keys go after
  // the message, from its own level.
  bool Wake() override { return true; }
  bool InputQueued() const override { return loop_.InputQueued(); }
  bool PassesDialogKeys() const override { return loop_.SendsBackToDialog(); }
  void Pass(MSG& message) override;
  void Notice(const std::u16string& text) override { loop_.Notice(text); }
  void Named(const std::vector<toolkit::NamedKey>& keys, std::uint64_t naming) override {
    loop_.Named(keys, naming);
  }
  void Donated(const std::u32string& key, std::uint32_t typed) override {
    loop_.Donated(key, typed);
  }
  void Counted(int delta) override { loop_.Counted(delta); }

  // The key path's page: the steps run inside the filter, as the donation calls them.
  bool Announces() const override { return false; }
  bool SendsAhead() const override { return false; }
  void Run(const Keys::Steps& steps) override { RunAll(steps); }
  std::optional<Keys::Outcome> Focus(std::uint64_t action, const Keys::Steps& steps) override;
  // True when every step found its element.
  bool RunAll(const Keys::Steps& steps);

  void Arm();
  // The character or release of the Enter the donation took, which goes nowhere.
  bool DropsPartOfTakenEnter(const MSG& message);

  bool IsPassing(const MSG& message) const;

  MessageLoop& loop_;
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
