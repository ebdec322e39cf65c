#include "platform/win32/KeyHold.h"

#include <algorithm>

#include "platform/win32/BrowserEvents.h"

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

toolkit::KeyStroke StrokeOf(const MSG& message) {
  const bool character = IsCharacter(message.message);
  toolkit::KeyStroke stroke;
  stroke.press = !IsKeyUp(message.message);
  stroke.code = character ? kCharacterCodes + static_cast<unsigned>(message.wParam & 0xFFFF)
                          : static_cast<unsigned>(ScanOf(message.lParam) >> 16);
  stroke.time = static_cast<std::uint32_t>(message.time);
  stroke.translated = character;
  if (message.message == WM_KEYDOWN) {
    // A held key-down has not been translated yet: its digit or letter is told from its code.
    const WPARAM key = message.wParam;
    stroke.enter = key == VK_RETURN;
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
      stroke.text = static_cast<char32_t>(key);
    } else if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) {
      stroke.text = static_cast<char32_t>('0' + (key - VK_NUMPAD0));
    } else if (key == VK_TAB) {
      stroke.text = U'\t';
    }
  }
  return stroke;
}

KeyHold::KeyHold(MessageLoop& loop) : loop_(loop) {
  keys_.SetLoop(this);
  keys_.SetPage(this);
}

void KeyHold::Replay(MSG& message) {
  if (DropsPartOfTakenEnter(message)) return;
  replayedFrom_ = message.hwnd;
  message.hwnd = loop_.ReleaseTo(message.hwnd);
  loop_.Deliver(message);
  replayedFrom_ = nullptr;
}

void KeyHold::Pass(MSG& message) {
  if (loop_.SendToDialog(message)) sentBack_.push_back(message);
}

bool KeyHold::RunAll(const Keys::Steps& steps) {
  bool all = true;
  for (const ElementCall& step : steps) {
    try {
      loop_.RunStep(step);
    } catch (...) {
      all = false;
    }
  }
  return all;
}

std::optional<KeyHold::Keys::Outcome> KeyHold::Focus(std::uint64_t, const Keys::Steps& steps) {
  Keys::Outcome outcome;
  // A page without the field does not get a donation's keys.
  outcome.focused = RunAll(steps);
  return outcome;
}

bool KeyHold::IsPassing(const MSG& message) const {
  return std::any_of(passing_.begin(), passing_.end(), [&](const MSG& on) {
    return on.hwnd == message.hwnd && on.message == message.message &&
           on.wParam == message.wParam && on.lParam == message.lParam && on.time == message.time;
  });
}

bool KeyHold::Take(const MSG& message) {
  const bool down = IsKeyDown(message.message), up = IsKeyUp(message.message);
  const bool character = IsCharacter(message.message);
  if (!down && !up && !character) return false;
  if (IsPassing(message)) return false;
  if (!sentBack_.empty()) {
    const MSG& back = sentBack_.front();
    if (back.hwnd == message.hwnd && back.message == message.message &&
        back.wParam == message.wParam && back.lParam == message.lParam) {
      sentBack_.pop_front();
      return false;
    }
    // Its dialog is gone.
    if (!loop_.InDialog()) sentBack_.clear();
  }
  if (DropsPartOfTakenEnter(message)) return true;
  // The characters of a key-down that went on follow it: they are its own translation.
  if (character && lastDownPassed_ && lastDownPassed_->first == message.hwnd &&
      lastDownPassed_->second == ScanOf(message.lParam)) {
    return false;
  }
  if (!keys_.Waiting()) return false;
  const bool forPage = loop_.ForPage(message.hwnd);
  if (!keys_.Hold(message, StrokeOf(message), forPage)) return false;
  if (!character) lastDownPassed_.reset();
  // A repeat of the taken Enter, held: its release goes where the repeat goes, once replayed.
  if (down && takenEnter_ && takenEnter_->Owns(message)) takenEnter_.reset();
  return true;
}

bool KeyHold::EnterPress::Owns(const MSG& message) const {
  return ScanOf(message.lParam) == scan &&
         (message.hwnd == typedInto || message.hwnd == deliveredTo);
}

bool KeyHold::DropsPartOfTakenEnter(const MSG& message) {
  if (!takenEnter_ || !takenEnter_->Owns(message)) return false;
  if (message.message == WM_KEYUP && message.wParam == VK_RETURN) {
    takenEnter_.reset();
    return true;
  }
  return message.message == WM_CHAR && message.wParam == '\r';
}

void KeyHold::FilterBegins(const MSG& message) {
  enterInFilter_.reset();
  const HWND typedInto = replayedFrom_ ? replayedFrom_ : message.hwnd;
  replayedFrom_ = nullptr;
  const bool down = IsKeyDown(message.message), up = IsKeyUp(message.message);
  if (down) {
    lastDownPassed_.emplace(message.hwnd, ScanOf(message.lParam));
  } else if (up) {
    lastDownPassed_.reset();
  }
  inFilter_ = down || up || IsCharacter(message.message);
  if (!inFilter_) return;
  const bool forPage = loop_.ForPage(message.hwnd);
  std::optional<std::pair<MSG, toolkit::KeyStroke>> key;
  if (forPage) key.emplace(message, StrokeOf(message));
  const bool enter = message.message == WM_KEYDOWN && message.wParam == VK_RETURN;
  if (enter) enterInFilter_ = EnterPress{typedInto, message.hwnd, ScanOf(message.lParam)};
  keys_.FilterBegins(std::move(key), forPage, enter);
}

void KeyHold::FilterEnds(bool delivered) {
  if (!inFilter_) return;
  inFilter_ = false;
  keys_.FilterEnds(delivered);
  if (enterInFilter_) {
    if (keys_.EnterTaken()) {
      // Not translated: no character of it follows.
      lastDownPassed_.reset();
      takenEnter_ = enterInFilter_;
    } else if (takenEnter_ && takenEnter_->scan == enterInFilter_->scan) {
      // A repeat of the Enter that went on: its release is the page's.
      takenEnter_.reset();
    }
  }
  Arm();
}

void KeyHold::NavigationStarting(bool top) {
  keys_.NavigationRequested();
  if (top) keys_.LoadStarted();
}

void KeyHold::NavigationCommitted(bool top) {
  if (!top) return;
  nextPoll_.reset();
  keys_.DocumentCommitted();
  Arm();
}

void KeyHold::NavigationError(bool top, std::int32_t status) {
  if (!top) return;
  if (status >= 400 && status < 600) {
    keys_.ResponseArrived(status, true);
  } else if (NoAnswerCame(status)) {
    // A donation whose answer never came did not get there; the control's error page follows.
    keys_.LoadFailed();
  }
  Arm();
}

void KeyHold::DocumentCompleted(bool top) {
  if (!top) return;
  keys_.LoadFinished();
  Arm();
}

void KeyHold::OperatorNavigates() {
  keys_.OperatorNavigates();
  Arm();
}

void KeyHold::NavigationRefused() {
  // No page comes: the keys typed for it go to the one shown.
  keys_.LoadEndedWithoutDocument();
  Arm();
}

void KeyHold::BoundReached() {
  const Clock::time_point now = loop_.Now();
  const bool pollDue = nextPoll_ && now >= *nextPoll_;
  if (pollDue) nextPoll_.reset();
  const bool inDialog = loop_.InDialog();
  if (!inDialog && pollDue && keys_.Arriving() && loop_.Usable(keys_.FocusSteps())) {
    keys_.DocumentParsed();
  } else {
    // The key path tells what was due: the bound, or a dialog's key told apart.
    keys_.BoundReached();
  }
  Arm();
}

void KeyHold::Arm() {
  std::optional<Clock::time_point> at = keys_.Due();
  if (at && gate().state() == Gate::State::AwaitingLoad && keys_.Arriving()) {
    // Kept until the timer has asked: the loop arms again after every message, and a timer's
    // message waits until the queue is empty.
    if (!nextPoll_) nextPoll_ = loop_.Now() + settings::win32::kPollEvery;
    at = std::min(*at, *nextPoll_);
  } else {
    nextPoll_.reset();
  }
  loop_.Arm(at);
}

void KeyHold::ReleaseDue() {
  keys_.Drain();
  Arm();
}

}  // namespace platform::win32
