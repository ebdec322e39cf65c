// The key gate on Win32: what the web browser control and the message loop report, told to the
// shared gate in its words, and the key messages it holds replayed on the loop's usual road.
//
// The donation's click runs synchronously inside the filter, so its action has finished when
// the filter returns, unless the click started a navigation of the top document (a
// BeforeNavigate2 for the control's own object, nested in the click). Then the keys wait for
// the new top document to be usable: committed (NavigateComplete2 for the control's own object)
// and then parsed with the donation's field in it, which the bound's timer asks every kPollEvery
// (the control only reports DocumentComplete once its images have loaded too), or complete.
// The recorded focus step runs on it, and the held keys go on in order.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Automation.h"
#include "toolkit/KeyGate.h"

namespace platform::win32 {

class KeyHold {
 public:
  using Gate = toolkit::KeyGate<MSG>;
  using Clock = Gate::Clock;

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
    std::function<void(MSG&)> road;
    // The bound let the keys go to the page as it stands.
    std::function<void()> boundLetGo;
    // Arms the bound for that time, or disarms it.
    std::function<void(std::optional<Clock::time_point>)> arm;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  // How often a committed document is asked whether it is usable yet.
  static constexpr std::chrono::milliseconds kPollEvery{50};

  explicit KeyHold(Hooks hooks) : hooks_(std::move(hooks)) {}

  // A message from the loop's queue, before the filter: true when it is held.
  bool Take(const MSG& message);
  // Around the filter of a message that goes on (live or replayed).
  void FilterBegins(const MSG& message);
  void FilterEnds();
  // A page element's member was invoked through the document chain.
  void ElementCalled(const ElementCall& call);

  // The control's events; `top`: for the control's own object, not a frame's.
  void NavigationStarting(bool top);
  void NavigationCommitted(bool top);
  void DocumentCompleted(bool top);

  // The bound's timer went off.
  void BoundReached();
  // Replays the held keys the gate lets go, in order; the loop calls it after each message.
  void ReleaseDue();

  const Gate& gate() const { return gate_; }

 private:
  void Arm();
  // A new top document is committed and still loading.
  bool Arriving() const { return commits_ > commitsAtAction_ && !completedSinceCommit_; }
  void NewDocumentIfAwaited();
  void RunFocusSteps();

  Hooks hooks_;
  Gate gate_;
  std::uint64_t nextAction_ = 0;
  std::uint64_t action_ = 0;
  // The Enter's action is running inside the filter now.
  bool inAction_ = false;
  bool topNavigationInAction_ = false;
  // Top documents committed, and how many there were when the keys began to wait for one.
  std::uint64_t commits_ = 0;
  std::uint64_t commitsAtAction_ = 0;
  bool completedSinceCommit_ = true;
  bool usableSinceCommit_ = false;
  // When the arriving document is asked next whether it is usable.
  std::optional<Clock::time_point> nextPoll_;
  std::vector<ElementCall> focusSteps_;
  std::vector<ElementCall> recorded_;
  bool releasing_ = false;
  // The key-down that last went on: the characters it was translated into follow it.
  std::optional<std::pair<HWND, LPARAM>> lastDownPassed_;
};

}  // namespace platform::win32
