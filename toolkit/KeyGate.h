// The key gate: a key typed after an Enter is never cut, merged or lost because of what that
// Enter's donation set off in the page.
//
// The engine hands keys to the page asynchronously, and what a donation sets off (a new page, a
// dialog, a reloaded document) can take the keyboard from under the keys that follow it. So from
// an Enter bound for the page, every later key for the page waits here, in order, until the page
// reports that this Enter's action has finished: its click handler returned (after any dialog it
// opened was closed), and, if it started a navigation of the top document, the new document has
// been parsed and its access-key field has the focus again (a slow image or banner of the new
// page is not waited for). Then the waiting keys go on, in order. Keys for the address box or a
// button never wait. A page that never finishes releases the keys after a bound, unless its new
// document is still arriving; no key is ever dropped.
//
// The rules only: each platform tells the gate what its engine did, in these words, and holds and
// replays its own key records (the Event type) on its usual road.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "toolkit/ScanRules.h"
#include "toolkit/Settings.h"

namespace toolkit {

// The gate's states.
enum class GateState {
  Open,            // keys go on as they come
  AwaitingAction,  // an Enter went to the page; its click and focus have not finished
  AwaitingLoad,    // the top document is being replaced (a navigation, or a restart)
  AwaitingFocus,   // the new document is there; once parsed, its access-key field is focused
};

// What moves the gate, each named for the event the key path was told.
enum class GateMove {
  EnterDelivered,      // an Enter went to the page: its action begins
  ActionNavigated,     // the action finished and started a load of the top document
  ActionFinished,      // the action finished, and set off nothing more
  PageRestarting,      // the page's process ended; the page is loaded again
  PageAwaited,         // a page is being opened, by the operator or at start-up
  DocumentReplaced,    // another top document replaced the one about to be focused
  DocumentWithScript,  // the new top document is there, with the program's script in it
  DocumentWithout,     // the new top document is there, without it
  LoadAbandoned,       // the load waited for ended on no new document
  FocusAsked,          // the bound passed; the page is asked to focus its field
  BoundPassed,         // the bound passed: the keys go on
  KeysGivenUp,         // the keys are given up
};

// One transition: from any of the states in `from` (a set of bits, GateStates), `move` goes to
// `to`. A move in a state it has no transition from changes nothing.
constexpr unsigned GateStates(std::initializer_list<GateState> states) {
  unsigned bits = 0;
  for (GateState state : states) bits |= 1u << static_cast<unsigned>(state);
  return bits;
}
struct GateTransition {
  GateMove move;
  unsigned from;
  GateState to;
  constexpr bool From(GateState state) const {
    return (from & (1u << static_cast<unsigned>(state))) != 0;
  }
};

// Every transition of the gate, in one place: the gate changes state only through this table.
namespace gate_transitions {
using S = GateState;
using M = GateMove;
inline constexpr unsigned kAny =
    GateStates({S::Open, S::AwaitingAction, S::AwaitingLoad, S::AwaitingFocus});
inline constexpr unsigned kWaiting =
    GateStates({S::AwaitingAction, S::AwaitingLoad, S::AwaitingFocus});
inline constexpr unsigned kActing = GateStates({S::AwaitingAction, S::AwaitingFocus});
inline constexpr GateTransition kTable[] = {
    {M::EnterDelivered, kAny, S::AwaitingAction},
    {M::ActionNavigated, kActing, S::AwaitingLoad},
    {M::ActionFinished, kActing, S::Open},
    {M::PageRestarting, kAny, S::AwaitingLoad},
    {M::PageAwaited, kAny, S::AwaitingLoad},
    {M::DocumentReplaced, GateStates({S::AwaitingFocus}), S::AwaitingLoad},
    {M::DocumentWithScript, GateStates({S::AwaitingLoad}), S::AwaitingFocus},
    {M::DocumentWithout, GateStates({S::AwaitingLoad}), S::Open},
    {M::LoadAbandoned, GateStates({S::AwaitingLoad}), S::Open},
    {M::FocusAsked, kAny, S::AwaitingFocus},
    {M::BoundPassed, kWaiting, S::Open},
    {M::KeysGivenUp, kAny, S::Open},
};
}  // namespace gate_transitions
inline constexpr const auto& kGateTransitions = gate_transitions::kTable;

// The state `move` leads to from `state`; none when the table has no such transition.
constexpr std::optional<GateState> GateMoveFrom(GateState state, GateMove move) {
  for (const GateTransition& transition : kGateTransitions) {
    if (transition.move == move && transition.From(state)) return transition.to;
  }
  return std::nullopt;
}

template <class Event>
class KeyGate {
 public:
  using Clock = std::chrono::steady_clock;

  using State = GateState;
  using Move = GateMove;

  State state() const { return state_; }
  bool Closed() const { return state_ != State::Open || !held_.empty(); }
  std::size_t HeldCount() const { return held_.size(); }
  // The key events held, in order.
  std::vector<KeyStroke> HeldStrokes() const {
    std::vector<KeyStroke> strokes;
    for (const auto& held : held_) strokes.push_back(held.second);
    return strokes;
  }
  // The access keys among the waiting keys, as the operator counts them: each run of typed
  // characters, ended by an Enter or still being typed.
  std::size_t WaitingScans() const {
    std::size_t scans = 0;
    bool inScan = false;
    for (const auto& held : held_) {
      const KeyStroke& key = held.second;
      if (!key.press || key.translated) continue;
      if (key.enter) {
        inScan = false;
      } else if (TypesCharacter(key) && !inScan) {
        inScan = true;
        ++scans;
      }
    }
    return scans;
  }

  // A key event arrives. `forPage`: the page has the keyboard focus; `inDialog`: a modal dialog
  // of the program or of the page takes the keys. Returns the event when it goes on now; keeps
  // it otherwise.
  std::optional<Event> Offer(Event event, const KeyStroke& key, bool forPage, bool inDialog) {
    if (!Closed()) return event;
    bool hold;
    if (!key.press && pressedWhileHeld_.erase(key.code) > 0) {
      // A release follows its press.
      hold = true;
    } else if (inDialog) {
      // Keys of the stream that was running when the dialog appeared were typed for the page;
      // a key after a pause is the person answering the dialog.
      hold = scan::ContinuesHeldStream(lastHeldTime_, key);
    } else {
      hold = forPage;
    }
    if (!hold) return event;
    if (key.press) pressedWhileHeld_.insert(key.code);
    lastHeldTime_ = key.time;
    held_.emplace_back(std::move(event), key);
    return std::nullopt;
  }

  // Keeps a key for the page whatever the gate's state: a scan that began while a dialog was up.
  // The keys after it, of its stream, are held with it.
  void Keep(Event event, const KeyStroke& key) {
    if (key.press) {
      pressedWhileHeld_.insert(key.code);
    } else {
      pressedWhileHeld_.erase(key.code);
    }
    lastHeldTime_ = key.time;
    held_.emplace_back(std::move(event), key);
  }

  // The Enter (typed at `typedAt`) went to the page, whose action for it is numbered `action`;
  // `donates`: its click was made (an Enter that donates nothing leaves no donation in doubt).
  void EnterDelivered(std::uint64_t action, std::uint32_t typedAt, Clock::time_point now,
                      bool donates = true) {
    Await(Move::EnterDelivered, action, now);
    since_ = now;
    lastHeldTime_ = typedAt;
    enterUnfinished_ = donates;
  }

  // The page finished the action numbered `action`; `navigating` when it started a load of the
  // top document, which the keys then wait for. Reports of other actions are stale.
  void ActionFinished(std::uint64_t action, bool navigating, Clock::time_point now) {
    if (action != action_) return;
    // A focus step that finds its page leaving (a script redirect of the answer page) waits
    // for the page that comes next, like the click did.
    if (navigating) {
      Await(Move::ActionNavigated, action_, now);
    } else {
      Open(Move::ActionFinished);
    }
  }

  // The page is gone and is being loaded again. `handed`: the keys handed to it since the last
  // Enter, whose field went with it; they go first, before the keys held now. Returns true when
  // an Enter handed to it had not finished: whether its donation reached the portal cannot be
  // known, and it is not given again, as sending it twice would be worse.
  bool PageRestarting(Clock::time_point now, std::vector<std::pair<Event, KeyStroke>> handed = {}) {
    const bool enterUnfinished = enterUnfinished_;
    enterUnfinished_ = false;
    if (state_ == State::Open) since_ = now;
    Await(Move::PageRestarting, action_, now);
    // A release whose press was not handed too (the Enter's) has nothing to end on the new page;
    // a press whose release is still to come keeps that release behind it.
    std::set<unsigned> pressed;
    std::deque<std::pair<Event, KeyStroke>> front;
    for (auto& [event, key] : handed) {
      if (key.press) {
        pressed.insert(key.code);
      } else if (pressed.erase(key.code) == 0) {
        continue;
      }
      front.emplace_back(std::move(event), key);
    }
    pressedWhileHeld_.insert(pressed.begin(), pressed.end());
    held_.insert(held_.begin(), std::make_move_iterator(front.begin()),
                 std::make_move_iterator(front.end()));
    return enterUnfinished;
  }

  // A page is being opened (by the operator, or at start-up): keys for the page wait for its
  // document; those held now stay first in line.
  void PageAwaited(Clock::time_point now) {
    Await(Move::PageAwaited, action_, now);
    since_ = now;
    enterUnfinished_ = false;
  }

  // Another top document replaced the one whose field was about to be focused (a redirect, a
  // second navigation): the keys wait for that one instead.
  void DocumentReplaced(Clock::time_point now) { Await(Move::DocumentReplaced, action_, now); }

  // The new top document is there: with a script of ours in it, the gate waits for the focus
  // step numbered `focusAction`, which the caller then sends (true when it should); a document
  // without one (a load that ended on no page of ours) lets the keys go.
  bool DocumentArrived(bool pageScriptPresent, std::uint64_t focusAction, Clock::time_point now) {
    if (state_ != State::AwaitingLoad) return false;
    if (!pageScriptPresent) {
      Open(Move::DocumentWithout);
      return false;
    }
    // The new document is the portal's answer: the donation got there.
    enterUnfinished_ = false;
    Await(Move::DocumentWithScript, focusAction, now);
    return true;
  }

  // The load the keys waited for ended on no new document (refused, a download, failed): the
  // page stays as it was.
  void LoadAbandoned() { Open(Move::LoadAbandoned); }

  // The keys wait `within` for the page's answer to the focus step numbered `focusAction`.
  void AwaitFocus(std::uint64_t focusAction, Clock::time_point now,
                  std::chrono::milliseconds within) {
    Go(Move::FocusAsked);
    action_ = focusAction;
    deadline_ = now + within;
  }

  // The time the bound ends; a dialog open at that time postpones it.
  std::optional<Clock::time_point> Deadline() const {
    if (state_ == State::Open) return std::nullopt;
    return deadline_;
  }
  void Postpone(Clock::time_point now) { deadline_ = now + settings::keys::kBound; }
  // True when the bound had passed and the keys go on. `documentArriving`: a new top document
  // has begun and is still being parsed; `answerInFlight`: the action's answer (a request, a
  // load) is still coming. The keys wait for either, up to settings::keys::kLongestArrival.
  bool Expire(Clock::time_point now, bool documentArriving = false, bool answerInFlight = false) {
    if (state_ == State::Open || now < deadline_) return false;
    const Clock::time_point longest = since_ + settings::keys::kLongestArrival;
    if (((documentArriving && state_ != State::AwaitingAction) || answerInFlight) &&
        now < longest) {
      deadline_ = std::min(now + settings::keys::kBound, longest);
      return false;
    }
    Open(Move::BoundPassed);
    return true;
  }

  // The bound's time came. A dialog open then (`inDialog`) waits for the person at the screen,
  // not for the portal, and postpones it. True when the keys go on now.
  bool AtBound(Clock::time_point now, bool inDialog, bool documentArriving,
               bool answerInFlight = false) {
    if (inDialog) {
      Postpone(now);
      return false;
    }
    return Expire(now, documentArriving, answerInFlight);
  }

  // The next waiting key, once the gate is open; none while it waits.
  std::optional<Event> NextReleased() {
    if (state_ != State::Open || held_.empty()) return std::nullopt;
    auto [event, key] = std::move(held_.front());
    held_.pop_front();
    // Its release, still to come, follows it wherever it went: the gate no longer holds it.
    if (key.press && !HoldsPressOf(key.code)) pressedWhileHeld_.erase(key.code);
    return std::move(event);
  }

  // Gives up every waiting key, and the wait: the keys were typed for a page that is no longer
  // there to take them. Returns what they were, in order.
  std::vector<KeyStroke> Drop() {
    std::vector<KeyStroke> dropped;
    for (const auto& held : held_) dropped.push_back(held.second);
    held_.clear();
    pressedWhileHeld_.clear();
    Go(Move::KeysGivenUp);
    enterUnfinished_ = false;
    return dropped;
  }

 private:
  // The one place the state changes: by the table. True when the move applied.
  bool Go(Move move) {
    const auto to = GateMoveFrom(state_, move);
    if (!to) return false;
    state_ = *to;
    return true;
  }
  // A move into a waiting state, with a fresh bound.
  void Await(Move move, std::uint64_t action, Clock::time_point now) {
    if (!Go(move)) return;
    action_ = action;
    deadline_ = now + settings::keys::kBound;
  }
  // A move that opens the gate.
  void Open(Move move) {
    if (!Go(move)) return;
    enterUnfinished_ = false;
    if (held_.empty()) pressedWhileHeld_.clear();
  }
  bool HoldsPressOf(unsigned code) const {
    return std::any_of(held_.begin(), held_.end(), [code](const auto& held) {
      return held.second.press && held.second.code == code;
    });
  }

  State state_ = State::Open;
  std::uint64_t action_ = 0;
  Clock::time_point deadline_{};
  // When the keys began to wait.
  Clock::time_point since_{};
  std::uint32_t lastHeldTime_ = 0;
  // An Enter went to the page and its action has not finished.
  bool enterUnfinished_ = false;
  std::set<unsigned> pressedWhileHeld_;
  std::deque<std::pair<Event, KeyStroke>> held_;
};

}  // namespace toolkit
