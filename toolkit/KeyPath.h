// The key path: everything between a key the operator types and the page it was typed for, once
// an Enter has sent a donation ahead of it. It owns the key gate (KeyGate.h), the count of
// actions and documents that tells a page's reports apart from stale ones, the donation's focus
// step, the bound and what the operator is told. A platform only translates its engine's events
// and its key records into these words, and replays on its usual road what this lets go.
//
// What holds whatever order the events come in:
// - an open gate drains its keys, unless a modal loop (the program's or the page's) takes the
//   keys: they go on once it closes; a waiting gate always has its bound armed;
// - released keys go to the page they were typed for; the operator's own navigation gives
//   them up, and says which access keys were not sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/KeyGate.h"
#include "toolkit/Translate.h"
#include "toolkit/Types.h"

namespace toolkit {

// One call the donation makes on a page element reached by name: Item(name, index).member().
struct ElementStep {
  UnicodeString name;
  std::int32_t index = 0;
  UnicodeString member;
  bool operator==(const ElementStep&) const = default;
};

// The access keys among given-up key presses: each run of typed characters up to an Enter, and
// the one still being typed. Enough of each (its last `shown` characters) to find the receipt.
inline std::vector<UnicodeString> AccessKeysOf(const std::vector<KeyStroke>& presses,
                                               std::size_t shown = 6) {
  std::vector<UnicodeString> keys;
  std::u32string typed;
  auto close = [&] {
    if (typed.empty()) return;
    const std::u32string tail =
        typed.size() > shown ? typed.substr(typed.size() - shown) : typed;
    UnicodeString text = typed.size() > shown ? u"\u2026" : u"";
    for (char32_t c : tail) {
      if (c < 0x10000) {
        text.push_back(static_cast<char16_t>(c));
      } else {
        text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      }
    }
    keys.push_back(std::move(text));
    typed.clear();
  };
  for (const KeyStroke& key : presses) {
    if (!key.press) continue;
    if (key.enter) {
      close();
    } else if (key.text >= 0x20 && key.text != 0x7F) {
      typed.push_back(key.text);
    }
  }
  close();
  return keys;
}

template <class Event>
class KeyPath {
 public:
  using Gate = KeyGate<Event>;
  using Clock = typename Gate::Clock;
  using TimePoint = typename Clock::time_point;
  using State = typename Gate::State;
  using Steps = std::vector<ElementStep>;
  // Keys handed to the page since its last Enter, with what the gate needs of them.
  using HandedKeys = std::vector<std::pair<Event, KeyStroke>>;

  // More keys than this without an Enter are not an access key being typed: none is kept.
  static constexpr std::size_t kMostHanded = 512;

  // The program's side: its loop, its timer, its status bar.
  struct Loop {
    std::function<TimePoint()> now = [] { return Clock::now(); };
    // Sets the bound's timer to go off at that time (then BoundReached), or stops it.
    std::function<void(std::optional<TimePoint>)> arm;
    // A modal loop takes the keys now: the program's own dialog, or a notice of the page.
    std::function<bool()> inModalLoop;
    // A released key, on the loop's usual road (the filter once, then the toolkit), into the
    // page it was typed for.
    std::function<void(Event&)> replay;
    // Around a run of released keys.
    std::function<void(bool begins)> releasing;
    // Released keys are due: the loop calls Drain soon, from its own level. None: at once.
    std::function<void()> wake;
    std::function<void(const UnicodeString&)> notice;
  };

  // The page's side: how the donation's steps reach the top document.
  struct Page {
    // The Enter's steps are sent ahead of it, to run when it reaches the page; the page reports
    // ActionReturned(action) once they have. None: the page ran them as the filter called them.
    std::function<void(std::uint64_t action, const Steps&)> sendAhead;
    // Runs steps on the current top document now, reporting nothing.
    std::function<void(const Steps&)> run;
    // Runs the focus step numbered `action` on a new top document once it is parsed, and
    // reports ActionReturned(action); true when that has happened already, synchronously.
    std::function<bool(std::uint64_t action, const Steps&)> settle;
    // Asks whether the action started a load of the top document: ConfirmAnswered comes back.
    std::function<void(std::uint64_t action)> confirm;
    // Each top document says when it can take steps (PageScriptPresent); without it, a
    // committed document takes them once parsed or loaded.
    bool announces = false;
  };

  explicit KeyPath(Loop loop = {}) : loop_(std::move(loop)) {}
  KeyPath(const KeyPath&) = delete;
  KeyPath& operator=(const KeyPath&) = delete;

  void SetLoop(Loop loop) { loop_ = std::move(loop); }
  void SetPage(Page page) {
    page_ = std::move(page);
    reachable_ = !page_.announces;
  }
  void ClearPage() { page_ = Page{}; }

  const Gate& gate() const { return gate_; }
  // Keys wait: only then does a key need offering before the filter.
  bool Waiting() const { return gate_.Holding(); }

  // --- The loop's keys ---

  // A key from the loop's queue, before the filter. `forPage`: the page has the keyboard focus.
  // True when it is held, to go on later.
  bool Holds(Event event, const KeyStroke& key, bool forPage) {
    if (!gate_.Holding()) return false;
    return !gate_.Offer(std::move(event), key, forPage, InModalLoop());
  }

  // The filter is about to see a message: `key` the key event when it is one (a copy, kept if
  // it reaches the page), `forPage` when it goes to the page, `enter` an Enter key-down.
  void FilterBegins(std::optional<std::pair<Event, KeyStroke>> key, bool forPage, bool enter) {
    filter_.active = true;
    filter_.key = std::move(key);
    filter_.forPage = forPage;
    filter_.enter = enter;
    recorded_.clear();
    if (enter && forPage) Snapshot();
  }

  // The donation called a member of a page element. True when the step waits for the filter's
  // end (it goes ahead of the Enter); false when the platform runs it now.
  bool StepCalled(const ElementStep& step) {
    if (!filter_.active) return false;
    recorded_.push_back(step);
    return static_cast<bool>(page_.sendAhead);
  }

  // The filter is done; `delivered` when it let the message go on.
  void FilterEnds(bool delivered) {
    const bool forPage = filter_.forPage, enter = filter_.enter;
    const std::uint32_t typedAt = filter_.key ? filter_.key->second.time : 0;
    if (delivered && forPage && filter_.key) {
      if (enter) {
        // Handed to the page: never given again, whatever becomes of it.
        ForgetHanded();
      } else if (handed_.size() < kMostHanded) {
        handed_.emplace_back(std::move(filter_.key->first), filter_.key->second);
      } else {
        handedTooMany_ = true;
      }
    }
    filter_.key.reset();
    filter_.active = false;
    Steps steps;
    steps.swap(recorded_);
    Steps focus;
    for (const ElementStep& step : steps) {
      if (step.member == u"focus") focus.push_back(step);
    }
    if (!focus.empty()) focusSteps_ = std::move(focus);
    if (delivered && enter && forPage && reachable_) {
      action_ = ++nextAction_;
      gate_.EnterDelivered(action_, typedAt, Now());
      if (page_.sendAhead) {
        page_.sendAhead(action_, steps);
      } else {
        // The click ran inside the filter: what it set off is known now.
        Returned(action_);
      }
    } else if (!steps.empty() && page_.sendAhead && page_.run) {
      page_.run(steps);
    }
    Settle();
  }

  // --- The engine's and the page's reports, for the top document ---

  // A navigation was asked for, of the top document or a frame.
  void NavigationRequested() { ++navigations_; }
  // A load of the top document started.
  void LoadStarted() {
    ++loads_;
    loading_ = true;
  }
  void DocumentCommitted() {
    ++commits_;
    loading_ = true;
    parsed_ = false;
    reachable_ = !page_.announces;
    // The field the kept keys were typed into went with its document.
    ForgetHanded();
    if (gate_.state() == State::AwaitingFocus) {
      // Another document replaced the one whose field was about to be focused.
      gate_.DocumentReplaced(Now());
      awaitedAfter_ = commits_ - 1;
    } else if (gate_.state() == State::AwaitingAction && !filter_.active) {
      // The page the click ran in is gone, and its report with it: what it set off was a new
      // page.
      Finished(action_, true);
    }
    Settle();
  }
  // The top document's own script is there (the page announces itself).
  void PageScriptPresent() {
    reachable_ = true;
    NewDocumentIfAwaited();
    Settle();
  }
  void DocumentParsed() {
    parsed_ = true;
    NewDocumentIfAwaited();
    Settle();
  }
  // The load of the top document ended, loaded or failed.
  void LoadFinished() {
    loading_ = false;
    NewDocumentIfAwaited();
    Settle();
  }
  // The page ran the steps of the action numbered `action`, and the tasks they queued.
  void ActionReturned(std::uint64_t action) {
    Returned(action);
    Settle();
  }
  // The page's answer to confirm: `unloading` when it knows it is being left.
  void ConfirmAnswered(std::uint64_t action, bool unloading) {
    if (action != action_) return;
    Finished(action, loads_ > loadsAtAction_ || unloading);
    Settle();
  }
  // The page's process ended; `restart` when the page is being loaded again, which the keys
  // then wait for.
  void PageLost(bool restart) {
    reachable_ = false;
    loading_ = false;
    HandedKeys handed = TakeHanded();
    bool donationInDoubt = false;
    if (restart || gate_.Holding() || !handed.empty()) {
      donationInDoubt = gate_.PageRestarting(Now(), std::move(handed));
      awaitedAfter_ = commits_;
    }
    if (restart) {
      Notice(donationInDoubt ? Tr("The page stopped working and was loaded again; the last "
                                  "donation may not have been sent.")
                             : Tr("The page stopped working and was loaded again."));
    } else if (donationInDoubt) {
      Notice(Tr("The page had stopped answering and was closed; the last donation may not have "
                "been sent."));
    }
    Settle();
  }

  // --- The operator and the clock ---

  // The operator opens an address, goes back or forward, or stops a stuck page: the keys held
  // for the old page are not typed into the new one, and nothing is waited for.
  void OperatorNavigates() {
    // Reports of the old page's actions are stale from now on.
    action_ = ++nextAction_;
    ForgetHanded();
    std::vector<KeyStroke> presses;
    for (auto& dropped : gate_.Drop()) presses.push_back(dropped.second);
    TellNotSent(AccessKeysOf(presses));
    Settle();
  }

  // The bound's timer went off.
  void BoundReached() {
    // The timer that went off is spent, whatever it was set for.
    armed_.reset();
    // Inside the filter, the click itself runs a dialog's loop: the person at the screen is
    // answering it.
    if (gate_.Deadline() && gate_.AtBound(Now(), InModalLoop() || filter_.active, Arriving())) {
      Notice(Tr("The page did not answer in time; the keys typed meanwhile went on to it."));
      // Into the access-key field, when the page has one by now.
      if (reachable_ && !focusSteps_.empty() && page_.run) page_.run(focusSteps_);
    }
    Settle();
  }

  // A modal loop ended, or the loop was woken: lets go what is due.
  void Drain() {
    if (!InModalLoop() && !releasing_ && !filter_.active) {
      releasing_ = true;
      bool began = false;
      while (auto event = gate_.NextReleased()) {
        if (!began && loop_.releasing) loop_.releasing(true);
        began = true;
        if (loop_.replay) loop_.replay(*event);
      }
      if (began && loop_.releasing) loop_.releasing(false);
      releasing_ = false;
    }
    Arm();
  }

  // A new top document has begun and is still being parsed.
  bool Arriving() const { return commits_ > awaitedAfter_ && !parsed_ && loading_; }
  // The focus steps the last donation made, run again on the page that answers it.
  const Steps& FocusSteps() const { return focusSteps_; }

 private:
  struct Filtered {
    bool active = false;
    std::optional<std::pair<Event, KeyStroke>> key;
    bool forPage = false;
    bool enter = false;
  };

  TimePoint Now() const { return loop_.now ? loop_.now() : Clock::now(); }
  bool InModalLoop() const { return loop_.inModalLoop && loop_.inModalLoop(); }
  void Notice(const UnicodeString& text) {
    if (loop_.notice) loop_.notice(text);
  }
  void Notice(const std::string& utf8) { Notice(Utf8ToUnicode(utf8)); }

  // What the engine has done so far, to tell what the next action sets off.
  void Snapshot() {
    loadsAtAction_ = loads_;
    navigationsAtAction_ = navigations_;
    commitsAtAction_ = commits_;
  }

  void Returned(std::uint64_t action) {
    if (action != action_) return;
    if (loads_ > loadsAtAction_) {
      Finished(action, true);
    } else if (navigations_ == navigationsAtAction_ || !page_.confirm) {
      Finished(action, false);
    } else {
      // A navigation was asked for, of this document or of a frame: once the engine has
      // answered it, a load of the top document has started, or the page knows it is leaving.
      page_.confirm(action);
    }
  }

  void Finished(std::uint64_t action, bool navigating) {
    gate_.ActionFinished(action, navigating, Now());
    if (gate_.state() == State::AwaitingLoad) {
      // The keys wait for a document committed after the action began: the old one's load may
      // still be ending (a slow image), and its end says nothing of the new page.
      awaitedAfter_ = commitsAtAction_;
      NewDocumentIfAwaited();
    }
  }

  void NewDocumentIfAwaited() {
    if (gate_.state() != State::AwaitingLoad || commits_ <= awaitedAfter_) return;
    // A page that announces itself takes the focus step once its script is there, and waits
    // in the page for its parsing; a document without it, once its load has ended.
    const bool ready = page_.announces ? reachable_ : parsed_;
    if (!ready && loading_) return;
    const std::uint64_t focus = ++nextAction_;
    if (!gate_.DocumentArrived(reachable_, focus, Now())) return;
    action_ = focus;
    Snapshot();
    if (page_.settle && page_.settle(focus, focusSteps_)) Returned(focus);
  }

  // Whatever came, an open gate drains and a waiting one has its bound.
  void Settle() {
    if (gate_.state() == State::Open && gate_.HeldCount() > 0 && !releasing_) {
      if (!loop_.wake) return Drain();
      loop_.wake();
    }
    Arm();
  }

  void Arm() {
    const auto deadline = gate_.Deadline();
    if (deadline == armed_) return;
    armed_ = deadline;
    if (loop_.arm) loop_.arm(deadline);
  }

  void TellNotSent(const std::vector<UnicodeString>& keys) {
    if (keys.empty()) return;
    UnicodeString list;
    for (const UnicodeString& key : keys) {
      if (!list.empty()) list += u", ";
      list += key;
    }
    const UnicodeString count = Utf8ToUnicode(std::to_string(keys.size()));
    // Translators: the first {} is how many access keys, the second the end of each.
    Notice(Tr(u"Access keys not sent ({}): {}", {count, list}));
  }

  void ForgetHanded() {
    handed_.clear();
    handedTooMany_ = false;
  }
  HandedKeys TakeHanded() {
    HandedKeys taken;
    if (!handedTooMany_) taken.swap(handed_);
    ForgetHanded();
    return taken;
  }

  Loop loop_;
  Page page_;
  Gate gate_;
  Filtered filter_;
  Steps recorded_;
  Steps focusSteps_;
  // Actions are numbered so that a report of an earlier one is told apart as stale.
  std::uint64_t nextAction_ = 0;
  std::uint64_t action_ = 0;
  // What the engine has done, counted, and the counts when the current action began.
  std::uint64_t loads_ = 0, loadsAtAction_ = 0;
  std::uint64_t navigations_ = 0, navigationsAtAction_ = 0;
  std::uint64_t commits_ = 0, commitsAtAction_ = 0;
  // Keys waiting for a new top document wait for one committed after this many.
  std::uint64_t awaitedAfter_ = 0;
  bool loading_ = false;
  bool parsed_ = false;
  // The top document can take the donation's steps.
  bool reachable_ = true;
  bool releasing_ = false;
  std::optional<TimePoint> armed_;
  HandedKeys handed_;
  bool handedTooMany_ = false;
};

}  // namespace toolkit
