#include "platform/win32/KeyHold.h"

#include <algorithm>

namespace platform::win32 {

namespace {

bool IsKeyDown(UINT message) {
  return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}
bool IsKeyUp(UINT message) {
  return message == WM_KEYUP || message == WM_SYSKEYUP;
}
bool IsCharacter(UINT message) {
  return message == WM_CHAR || message == WM_DEADCHAR || message == WM_SYSCHAR ||
         message == WM_SYSDEADCHAR;
}
// The scan code and extended-key bit, which TranslateMessage copies to the characters.
LPARAM ScanOf(LPARAM lParam) {
  return lParam & 0x01FF0000;
}
// Characters pair with nothing: a code space of their own.
constexpr unsigned kCharacterCodes = 0x10000;

}  // namespace

bool KeyHold::Take(const MSG& message) {
  const bool down = IsKeyDown(message.message), up = IsKeyUp(message.message);
  const bool character = IsCharacter(message.message);
  if (!down && !up && !character) return false;
  // The characters of a key-down that went on follow it: they are its own translation.
  if (character && lastDownPassed_ && lastDownPassed_->first == message.hwnd &&
      lastDownPassed_->second == ScanOf(message.lParam)) {
    return false;
  }
  if (!gate_.Holding()) return false;
  toolkit::KeyStroke stroke;
  stroke.press = !up;
  stroke.code = character ? kCharacterCodes + static_cast<unsigned>(message.wParam & 0xFFFF)
                          : static_cast<unsigned>(ScanOf(message.lParam) >> 16);
  stroke.time = static_cast<std::uint32_t>(message.time);
  const bool forPage = hooks_.forPage && hooks_.forPage(message.hwnd);
  const bool inDialog = hooks_.inDialog && hooks_.inDialog();
  if (gate_.Offer(message, stroke, forPage, inDialog)) return false;
  if (!character) lastDownPassed_.reset();
  return true;
}

void KeyHold::FilterBegins(const MSG& message) {
  if (IsKeyDown(message.message)) {
    lastDownPassed_.emplace(message.hwnd, ScanOf(message.lParam));
  } else if (IsKeyUp(message.message)) {
    lastDownPassed_.reset();
  }
  if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) return;
  if (!hooks_.forPage || !hooks_.forPage(message.hwnd)) return;
  inAction_ = true;
  topNavigationInAction_ = false;
  recorded_.clear();
  action_ = ++nextAction_;
  commitsAtAction_ = commits_;
  gate_.EnterDelivered(action_, static_cast<std::uint32_t>(message.time), hooks_.now());
  Arm();
}

void KeyHold::FilterEnds() {
  if (!inAction_) return;
  inAction_ = false;
  std::vector<ElementCall> focus;
  for (const ElementCall& call : recorded_) {
    if (call.member == u"focus") focus.push_back(call);
  }
  recorded_.clear();
  if (!focus.empty()) focusSteps_ = std::move(focus);
  gate_.ActionFinished(action_, topNavigationInAction_, hooks_.now());
  // A new document that was already complete when the click returned.
  NewDocumentIfAwaited();
  Arm();
}

void KeyHold::ElementCalled(const ElementCall& call) {
  if (inAction_) recorded_.push_back(call);
}

void KeyHold::NavigationStarting(bool top) {
  if (top && inAction_) topNavigationInAction_ = true;
}

void KeyHold::NavigationCommitted(bool top) {
  if (!top) return;
  ++commits_;
  completedSinceCommit_ = false;
  usableSinceCommit_ = false;
  Arm();
}

void KeyHold::DocumentCompleted(bool top) {
  if (!top) return;
  completedSinceCommit_ = true;
  NewDocumentIfAwaited();
  Arm();
}

void KeyHold::NewDocumentIfAwaited() {
  // Only a document committed after the Enter: the old one's load may still be ending.
  if (gate_.state() != Gate::State::AwaitingLoad || commits_ <= commitsAtAction_ ||
      !(completedSinceCommit_ || usableSinceCommit_)) {
    return;
  }
  const std::uint64_t focus = ++nextAction_;
  action_ = focus;
  if (!gate_.DocumentArrived(true, focus, hooks_.now())) return;
  RunFocusSteps();
  gate_.ActionFinished(focus, false, hooks_.now());
}

void KeyHold::RunFocusSteps() {
  for (const ElementCall& step : focusSteps_) {
    // A page without the field is the portal's business; the keys go on all the same.
    try {
      if (hooks_.runStep) hooks_.runStep(step);
    } catch (...) {
    }
  }
}

void KeyHold::BoundReached() {
  if (!gate_.Deadline()) {
    Arm();
    return;
  }
  const Clock::time_point now = hooks_.now();
  const bool pollDue = nextPoll_ && now >= *nextPoll_;
  if (pollDue) nextPoll_.reset();
  // A bound that goes off while the click is still running was dispatched by a dialog's own
  // loop.
  const bool inDialog = inAction_ || (hooks_.inDialog && hooks_.inDialog());
  if (!inDialog && pollDue && Arriving() && hooks_.usable && hooks_.usable(focusSteps_)) {
    usableSinceCommit_ = true;
    NewDocumentIfAwaited();
  } else if (gate_.AtBound(now, inDialog, Arriving())) {
    // Into the access-key field, when the page has one by now.
    RunFocusSteps();
    if (hooks_.boundLetGo) hooks_.boundLetGo();
  }
  Arm();
}

void KeyHold::Arm() {
  std::optional<Clock::time_point> at = gate_.Deadline();
  if (at && gate_.state() == Gate::State::AwaitingLoad && Arriving() && hooks_.usable) {
    // Kept until the timer has asked: the loop arms again after every message, and a timer's
    // message waits until the queue is empty.
    if (!nextPoll_) nextPoll_ = hooks_.now() + kPollEvery;
    at = std::min(*at, *nextPoll_);
  } else {
    nextPoll_.reset();
  }
  if (hooks_.arm) hooks_.arm(at);
}

void KeyHold::ReleaseDue() {
  if (releasing_) return;
  releasing_ = true;
  while (auto held = gate_.NextReleased()) {
    MSG message = *held;
    if (hooks_.releaseTo) message.hwnd = hooks_.releaseTo(message.hwnd);
    if (hooks_.road) hooks_.road(message);
  }
  releasing_ = false;
  Arm();
}

}  // namespace platform::win32
