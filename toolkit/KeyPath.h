// The key path: everything between a key the operator types and the page it was typed for, once
// an Enter has sent a donation ahead of it. This driver owns the parts and the count of actions
// and documents that tells a page's reports apart from stale ones, the donation's focus step
// and the bound:
// - the wait itself, the key gate (KeyGate.h);
// - what one click set off, its reaction (ClickReaction.h);
// - a scan told from a person, by the scanner's gap (ScanRules.h);
// - the keys given up, and what the operator is told of them (KeysGivenUp.h).
// Its timings come from the settings table (Settings.h). A platform only translates its
// engine's events and its key records into these words, and replays on its usual road what this
// lets go.
//
// What holds whatever order the events come in:
// - an open gate drains its keys, unless a modal loop (the program's or the page's) takes the
//   keys: they go on once it closes; a waiting gate always has its bound armed;
// - released keys go to the page they were typed for; the operator's own navigation gives
//   them up, and says which access keys were not sent.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/ClickReaction.h"
#include "toolkit/KeyGate.h"
#include "toolkit/KeysGivenUp.h"
#include "toolkit/NotSent.h"
#include "toolkit/ScanRules.h"
#include "toolkit/Settings.h"
#include "toolkit/Types.h"

namespace toolkit {

// One call the donation makes on a page element reached by name: Item(name, index).member().
struct ElementStep {
  UnicodeString name;
  std::int32_t index = 0;
  UnicodeString member;
  bool operator==(const ElementStep&) const = default;
};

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
  static constexpr std::size_t kMostHanded = settings::keys::kMostHanded;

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
    // A list or menu of the page holds the keyboard: keys let go at the bound go to it.
    std::function<bool()> listOpen;
    std::function<void(const UnicodeString&)> notice;
    // A key typed while a dialog was up, told to be the person's answer to it: on to the
    // dialog. None: every key in a dialog goes to it at once, but a held stream's.
    std::function<void(Event&)> pass;
    // Input events wait in the loop's queue, not yet offered: a timer can go off before them
    // on a busy loop. None: never.
    std::function<bool()> inputQueued;
    // The access keys a notice is about to name as not sent, whole, called before that notice.
    // Those named under the same number replace the ones named under it before: a stream still
    // arriving is named again, longer.
    std::function<void(const std::vector<NamedKey>&, std::uint64_t naming)> named;
    // The donation of this access key went through: its answer came with the field. `typed`:
    // when its first character was typed, on the keys' clock (0: not known).
    std::function<void(const std::u32string&, std::uint32_t typed)> donated;
    // An Enter's click found the donate button (+1); that donation was then named (-1).
    std::function<void(int)> counted;
  };

  // What the page said of an action's steps.
  using Outcome = ActionOutcome;

  // The page's side: how the donation's steps reach the top document.
  struct Page {
    // The Enter's steps are sent ahead of it, to run when it reaches the page; the page reports
    // ActionReturned(action) once they have. None: the page ran them as the filter called them.
    // `scan`: the access key the Enter ends, when a scanner typed it (ScannedKey), which the
    // page sets aside rather than send with a form of another kind.
    std::function<void(std::uint64_t action, const Steps&, const std::u32string& scan)> sendAhead;
    // Runs steps on the current top document now, reporting nothing.
    std::function<void(const Steps&)> run;
    // Runs the focus step numbered `action` on the top document once it is parsed and the page
    // has placed its own focus, and reports ActionReturned(action, ...); the outcome when that
    // has happened already, synchronously.
    std::function<std::optional<Outcome>(std::uint64_t action, const Steps&)> settle;
    // Like settle, on a page the operator opened: the page's own focus stays where it put it,
    // and the focus steps run only when it put none in a text field. None: settle, without
    // steps.
    std::function<std::optional<Outcome>(std::uint64_t action, const Steps&)> arrive;
    // Asks whether the action started a load of the top document: ConfirmAnswered comes back.
    std::function<void(std::uint64_t action)> confirm;
    // Asks the page to report the action again once it has run what it queued meanwhile (the
    // answer to a request the click sent); `late`: a little later still, for the engine's word
    // of a request the click sent to come. ActionReturned comes back.
    std::function<void(std::uint64_t action, bool late)> recheck;
    // Each top document says when it can take steps (PageScriptPresent); without it, a
    // committed document takes them once parsed or loaded.
    bool announces = false;
  };

  explicit KeyPath(Loop loop = {}) { SetLoop(std::move(loop)); }
  KeyPath(const KeyPath&) = delete;
  KeyPath& operator=(const KeyPath&) = delete;

  void SetLoop(Loop loop) {
    loop_ = std::move(loop);
    given_.SetHooks({loop_.notice, loop_.named, loop_.donated, loop_.counted});
  }
  void SetPage(Page page) {
    page_ = std::move(page);
    reachable_ = !page_.announces;
  }
  void ClearPage() { page_ = Page{}; }

  const Gate& gate() const { return gate_; }
  // What closing now would lose: the keys waiting for the page, and the donation whose answer
  // is still due.
  KeysAtRisk AtRisk() const {
    KeysAtRisk risk;
    risk.waiting = TypedKeys(gate_.HeldStrokes());
    if (donating_ && (AnswerInFlight() || gate_.state() != State::Open)) {
      risk.answersDue = 1;
      risk.due = given_.AwaitedKey();
    }
    return risk;
  }
  // The Enter the filter just saw was the donation: its click found the button, so nothing
  // more of that Enter (its character, its release) is the page's. Known here only where the
  // steps run inside the filter; a page that runs them on the Enter withholds it itself.
  bool EnterTaken() const { return enterTaken_; }
  // Keys wait, a stream given up is still arriving, or a dialog is up (where a scan is told
  // from the person): only then does a key need offering before the filter.
  bool Waiting() const {
    return gate_.Holding() || given_.Pending() || dialogKey_.Waiting() ||
           suffix_.AfterScanEnter() || (loop_.pass && InModalLoop());
  }
  // Until when a key typed in a dialog waits to be told apart from a scan's first.
  std::optional<TimePoint> TellingApartUntil() const { return dialogKey_.Until(); }
  // When the timer goes off next: the bound, or the end of telling a dialog's key apart.
  std::optional<TimePoint> Due() const {
    const auto bound = gate_.Deadline();
    const auto tellApart = TellingApartUntil();
    if (!bound || (tellApart && *tellApart < *bound)) return tellApart;
    return bound;
  }

  // --- The loop's keys ---

  // A key from the loop's queue, before the filter. `forPage`: the page has the keyboard focus.
  // True when it is held, to go on later.
  bool Holds(Event event, const KeyStroke& key, bool forPage) {
    offered_ = key;
    if (suffix_.Drops(key)) {
      // Its release goes with it.
      given_.DropReleaseOf(key.code);
      return true;
    }
    if (given_.TakesKey(key, forPage)) return true;
    const bool dialog = !forPage && loop_.pass && InModalLoop();
    if (dialog && dialogKey_.Waiting()) return TellApart(std::move(event), key);
    if (gate_.Holding()) {
      auto back = gate_.Offer(std::move(event), key, forPage, InModalLoop());
      if (!back) return true;
      event = std::move(*back);
    }
    return dialog && BeginsTentative(std::move(event), key);
  }

  // The filter is about to see a message: `key` the key event when it is one (a copy, kept if
  // it reaches the page), `forPage` when it goes to the page, `enter` an Enter key-down.
  void FilterBegins(std::optional<std::pair<Event, KeyStroke>> key, bool forPage, bool enter) {
    // A key that was offered before the filter has been heard already; a released one too.
    if (key && !releasing_ && !SameStroke(offered_, key->second)) suffix_.Drops(key->second);
    offered_.reset();
    filter_.active = true;
    filter_.key = std::move(key);
    filter_.forPage = forPage;
    filter_.enter = enter;
    enterTaken_ = false;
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
    std::u32string scan;
    if (delivered && forPage && filter_.key) {
      if (enter) {
        // What the Enter sends, to name it should its donation not go through.
        given_.EnterSent(HandedKey(), HandedKeyTyped(typedAt));
        scan = ScannedKey(filter_.key->second);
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
      // The page tells later whether the click found its button; where the steps ran inside
      // the filter, only the calls that found their element were made.
      donating_ = std::any_of(steps.begin(), steps.end(),
                              [](const ElementStep& step) { return step.member == u"click"; });
      given_.DonationBegins();
      ResetReaction();
      gate_.EnterDelivered(action_, typedAt, Now());
      if (page_.sendAhead) {
        page_.sendAhead(action_, steps, scan);
      } else {
        // The click ran inside the filter: what it set off is known now. A scan's Enter on a
        // page without the donate button would send the key with a form of another kind.
        Outcome outcome;
        outcome.setAside = !donating_ && !scan.empty();
        enterTaken_ = donating_ || outcome.setAside;
        Returned(action_, outcome);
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
  // The top document's load ended before it brought a new document (a download, which is
  // refused; a refusal of the engine): the page stays as it was, and nothing more comes.
  void LoadEndedWithoutDocument() {
    // Every load started so far has ended or been replaced: none brings a document now.
    abandonedLoads_ = loads_;
    if (gate_.state() == State::AwaitingLoad && commits_ <= awaitedAfter_) gate_.LoadAbandoned();
    Settle();
  }
  // The page ran the steps of the action numbered `action`, and the tasks they queued.
  void ActionReturned(std::uint64_t action, Outcome outcome = {}) {
    Returned(action, outcome);
    Settle();
  }
  // A request the page sent, identified by `id`, started (`sends`: it carries something to
  // the server, not a GET or HEAD) or ended. One that a donation's click sends is part of what
  // the click set off until its answer has come and the page has run what it does with it.
  void RequestStarted(std::uintptr_t id, bool sends) {
    if (!sends || gate_.state() != State::AwaitingAction || action_ != enterAction_) return;
    reaction_.RequestStarted(id);
  }
  // `failed`: no answer came (no connection, refused): the donation did not get there.
  void RequestEnded(std::uintptr_t id, bool failed = false) {
    const auto ended = reaction_.RequestEnded(id, failed);
    if (ended == ClickReaction::Ended::NotItsOwn) return;
    if (ended == ClickReaction::Ended::AllAnswered && reaction_.Reported() && page_.recheck) {
      // The answers have come: the page reports again once it has run what it does with them.
      reaction_.AskAgain();
      page_.recheck(action_, false);
    }
    Settle();
  }
  // The load of the top document failed for want of an answer (no connection, refused): when
  // a donation started it, the donation did not get there.
  void LoadFailed() {
    if (LoadPending() && donating_) reaction_.AnswerLost();
  }
  // The page's answer to confirm: `unloading` when it knows it is being left.
  void ConfirmAnswered(std::uint64_t action, bool unloading) {
    if (action != action_) return;
    // A page that was leaving for a load that has ended without a document stays.
    if (LoadPending() || (unloading && abandonedLoads_ <= loadsAtAction_)) {
      Finished(action, true);
    } else {
      Settled(action, reaction_.Confirmed());
    }
    Settle();
  }
  // The page's process ended; `restart` when the page is being loaded again, which the keys
  // then wait for.
  void PageLost(bool restart) {
    reachable_ = false;
    loading_ = false;
    // The requests of the page that died end with it, unanswered.
    reaction_.RequestsLost();
    HandedKeys handed = TakeHanded();
    bool donationInDoubt = false;
    if (restart || gate_.Holding() || !handed.empty()) {
      donationInDoubt = gate_.PageRestarting(Now(), std::move(handed));
      awaitedAfter_ = commits_;
    }
    given_.TellPageLost(restart, donationInDoubt);
    Settle();
  }

  // --- The operator and the clock ---

  // The operator opens an address, goes back or forward, or stops a stuck page: the keys held
  // for the old page are not typed into the new one. The keys typed from now on for the page
  // wait for the new one, as a browser gives the page the keyboard, and go where its own focus
  // is; when none comes within the bound, they are named.
  void OperatorNavigates() {
    // A donation whose answer is still coming is cut off with it.
    const Doubt doubt = AnswerInFlight() ? Doubt::Unconfirmed : Doubt::NoDoubt;
    // Reports of the old page's actions are stale from now on.
    action_ = ++nextAction_;
    ResetReaction();
    ForgetHanded();
    given_.StreamEnded();
    Name(gate_.Drop(), doubt);
    donating_ = false;
    given_.ForgetEnter();
    AwaitPage();
    Settle();
  }

  // The program opens its first page itself: keys typed since it started, for the page, wait
  // for that page as they would for one the operator opened.
  void ProgramNavigates() {
    if (!awaitingPage_ || commits_ > 0) return OperatorNavigates();
    AwaitPage();
    Settle();
  }

  // At start-up, before any page: keys for the page wait for the first one.
  void AwaitFirstPage() {
    AwaitPage();
    Settle();
  }

  // A key for a widget of the program's own, not the page. A scan typed where no text field
  // takes it (a button has the keyboard) would vanish, and its Enter would press the button:
  // the characters are named, and true says the Enter that ends them goes nowhere.
  bool LostScanEnds(const KeyStroke& key, bool takesText) {
    auto scan = strayScan_.Ends(key, takesText);
    if (!scan) return false;
    Name(std::move(*scan), Doubt::NoDoubt);
    return true;
  }

  // The bound's timer went off.
  void BoundReached() {
    // The timer that went off is spent, whatever it was set for.
    armed_.reset();
    // No second key came: the key was the person's, for the dialog. One already queued is
    // heard first: its time, not the timer's, says whether it belongs to a scan.
    if (dialogKey_.Waiting() && Now() >= *dialogKey_.Until() &&
        !dialogKey_.PutOff(Now(), loop_.inputQueued && loop_.inputQueued())) {
      PassTentative();
    }
    // Inside the filter, the click itself runs a dialog's loop: the person at the screen is
    // answering it.
    const bool refocusing = reaction_.Refocusing();
    const auto deadline = gate_.Deadline();
    const bool inFlight = AnswerInFlight();
    const bool pageComing = awaitingPage_ && loading_ && LoadPending();
    if (deadline && Now() >= *deadline &&
        gate_.AtBound(Now(), InModalLoop() || filter_.active, Arriving(), inFlight || pageComing)) {
      if (awaitingPage_) {
        // The page the keys were typed for never came: they go into no other.
        GiveUp();
      } else if (inFlight) {
        // The portal never answered: typed into the old page, the keys would join the key
        // still in its field, and the next Enter would cancel the answer.
        GiveUp(Doubt::Unconfirmed);
      } else if (refocusing) {
        // The page did not say its access-key field has the focus: the keys go nowhere.
        GiveUp();
      } else if (donating_ && !reachable_) {
        GiveUp(Doubt::Unconfirmed);
      } else if (donating_ && !focusSteps_.empty() && page_.settle &&
                 !(loop_.listOpen && loop_.listOpen())) {
        // Into the access-key field, once the page says it has the focus, or nowhere.
        const std::uint64_t focus = ++nextAction_;
        action_ = focus;
        Snapshot();
        reaction_.RefocusAsked();
        gate_.AwaitFocus(focus, Now(), kFocusAnswer);
        if (const auto outcome = page_.settle(focus, focusSteps_)) Returned(focus, *outcome);
      } else {
        given_.TellLate();
        // Into the access-key field, when the page has one, once the list has its keys.
        if (reachable_ && !focusSteps_.empty() && page_.run) page_.run(focusSteps_);
      }
    }
    Settle();
  }

  // A modal loop ended, or the loop was woken: lets go what is due.
  void Drain() {
    // The dialog closed before a key typed in it was told apart: it goes where the dialog's
    // keys go now, nowhere.
    if (dialogKey_.Waiting() && !InModalLoop()) PassTentative();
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

  // How long a page that did not answer in time has to say that its field has the focus.
  static constexpr std::chrono::milliseconds kFocusAnswer = settings::keys::kFocusAnswer;

  // The shortest access key told from a person's typing.
  static constexpr std::size_t kShortestScan = settings::keys::kShortestScan;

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

  // What the engine has done so far, to tell what the next action sets off.
  void Snapshot() {
    loadsAtAction_ = loads_;
    navigationsAtAction_ = navigations_;
    commitsAtAction_ = commits_;
  }

  void Returned(std::uint64_t action, Outcome outcome) {
    if (action != action_) return;
    if (action == enterAction_) {
      if (outcome.setAside) {
        // A scan the page could not take: named, and nothing of it went to the portal.
        Name({}, Doubt::Failed);
        Settled(action, outcome);
        return;
      }
      donating_ = donating_ && outcome.clicked;
      if (donating_ && outcome.refused) {
        // Nothing was sent; the key stays in the field, and the next key replaces it there.
        donating_ = false;
        given_.Refused();
        // Its click sent nothing: nothing more to wait for.
        Settled(action, outcome);
        return;
      }
      if (donating_) given_.Count();
    }
    if (LoadPending()) {
      // A redirect of the answer (by script, a refresh) is part of the reaction too.
      Finished(action, true);
    } else if (action == enterAction_ && reaction_.Unanswered()) {
      // The click's requests are still on their way: the reaction lasts until their answers.
      reaction_.AwaitAnswers();
    } else if (navigations_ != navigationsAtAction_ && page_.confirm) {
      // A navigation was asked for, of this document or of a frame: once the engine has
      // answered it, a load of the top document has started, or the page knows it is leaving.
      reaction_.Confirming(outcome);
      page_.confirm(action);
    } else if (action == enterAction_ && reaction_.MayAskAgain() && page_.recheck) {
      // The engine tells of a request a little after the page's report: asked once more, a
      // little later unless the click's request was told already and has had its answer (the
      // page is then only asked after the answer's handler).
      page_.recheck(action, reaction_.AskAgain());
    } else {
      Settled(action, outcome);
    }
  }

  // The action set off nothing more: a focus step says whether the keys may follow.
  void Settled(std::uint64_t action, Outcome outcome) {
    if (donating_ && reaction_.Failed()) {
      // The donation's own request got no answer: the portal has neither it nor, soon, the
      // keys after it.
      GiveUp(Doubt::Failed);
      return;
    }
    if (gate_.state() == State::AwaitingFocus && action != enterAction_) {
      if (donating_ && !outcome.focused) {
        // A donation's keys were typed for the access-key field: a page that has none, or
        // took the focus elsewhere, does not get them; an answer without it may be a sign-in
        // or error page, which did not take the donation either.
        GiveUp(reaction_.Refocusing() ? Doubt::NoDoubt : Doubt::Unconfirmed);
        return;
      }
      if (reaction_.Refocusing()) {
        reaction_.RefocusEnded();
        given_.TellLate();
      } else {
        // The answer came with its field: the donation got there.
        given_.Donated();
      }
    }
    Finished(action, false);
  }

  // A new action: nothing it set off is known yet.
  void ResetReaction() {
    enterAction_ = action_;
    reaction_.Begin();
  }

  // A load of the top document started since the current action began, and has not ended
  // without a document.
  bool LoadPending() const { return loads_ > loadsAtAction_ && loads_ > abandonedLoads_; }

  // The donation's answer is on its way: a request its click sent, or a new top document
  // that has not begun to arrive.
  bool AnswerInFlight() const {
    if (!donating_) return false;
    const State state = gate_.state();
    if (state == State::AwaitingAction && reaction_.Unanswered()) return true;
    return (state == State::AwaitingAction || state == State::AwaitingLoad) && loading_ &&
           LoadPending() && commits_ == commitsAtAction_;
  }

  using Doubt = KeysGivenUp::Doubt;

  // The held keys were typed for the access-key field of a page that cannot take them; so is
  // the rest of the stream still arriving.
  void GiveUp(Doubt doubt = Doubt::NoDoubt) {
    reaction_.RefocusEnded();
    if (doubt != Doubt::NoDoubt) donating_ = false;
    given_.GiveUp(gate_.Drop(), doubt);
  }

  // Names the keys given up, and the donation before them when `doubt` says it may not have
  // got there; that donation is then no longer the page's.
  void Name(std::vector<KeyStroke> keys, Doubt doubt) {
    if (doubt != Doubt::NoDoubt) donating_ = false;
    given_.Name(std::move(keys), doubt);
  }

  // A press in a dialog that no held stream explains waits to be told apart.
  bool BeginsTentative(Event event, const KeyStroke& key) {
    if (!dialogKey_.Begin(std::move(event), key, Now())) return false;
    Arm();
    return true;
  }

  // A key while one waits to be told apart. True: kept, or passed on in order.
  bool TellApart(Event event, const KeyStroke& key) {
    switch (dialogKey_.Next(event, key)) {
      case DialogKey::Verdict::Kept:
        return true;
      case DialogKey::Verdict::Scan:
        // Kept for the page, with what follows it of its stream.
        for (auto& [held, stroke] : dialogKey_.TakeScan()) gate_.Keep(std::move(held), stroke);
        gate_.Keep(std::move(event), key);
        Settle();
        return true;
      case DialogKey::Verdict::PersonsFirst:
        break;
    }
    PassTentative();
    return BeginsTentative(std::move(event), key);
  }

  // The key waiting to be told apart was the person's: on to the dialog.
  void PassTentative() {
    for (auto& held : dialogKey_.TakePersons()) {
      if (loop_.pass) loop_.pass(held.first);
    }
    Arm();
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
    if (!reachable_ && donating_) {
      // A donation's answer that takes no steps (a file, an image) has no field for the keys.
      GiveUp(Doubt::Unconfirmed);
      return;
    }
    const std::uint64_t focus = ++nextAction_;
    if (!gate_.DocumentArrived(reachable_, focus, Now())) return;
    action_ = focus;
    Snapshot();
    // A page the operator opened keeps its own focus: the page says when it has placed it.
    std::optional<Outcome> outcome;
    if (awaitingPage_ && page_.arrive) {
      outcome = page_.arrive(focus, focusSteps_);
    } else if (page_.settle) {
      outcome = page_.settle(focus, awaitingPage_ ? Steps{} : focusSteps_);
    }
    if (outcome) Returned(focus, *outcome);
  }

  // Whatever came, an open gate drains and a waiting one has its bound.
  void Settle() {
    if (gate_.state() == State::Open) awaitingPage_ = false;
    if (gate_.state() == State::Open && gate_.HeldCount() > 0 && !releasing_) {
      if (!loop_.wake) return Drain();
      loop_.wake();
    }
    Arm();
  }

  void Arm() {
    const auto deadline = Due();
    if (deadline == armed_) return;
    armed_ = deadline;
    if (loop_.arm) loop_.arm(deadline);
  }

  void AwaitPage() {
    awaitingPage_ = true;
    gate_.PageAwaited(Now());
    // A document committed from now on is the one opened.
    awaitedAfter_ = commits_;
    Snapshot();
  }

  static bool SameStroke(const std::optional<KeyStroke>& a, const KeyStroke& b) {
    return a && a->press == b.press && a->code == b.code && a->time == b.time;
  }

  // The access key the Enter `enter` ends, when a scanner typed it into the page.
  std::u32string ScannedKey(const KeyStroke& enter) const {
    if (handedTooMany_) return {};
    std::vector<KeyStroke> strokes;
    for (const auto& handed : handed_) strokes.push_back(handed.second);
    return scan::ScanOf(strokes, enter);
  }

  void ForgetHanded() {
    handed_.clear();
    handedTooMany_ = false;
  }
  // The access key typed into the page since its last Enter; none when too much was typed.
  std::u32string HandedKey() const {
    if (handedTooMany_) return {};
    std::vector<KeyStroke> strokes;
    for (const auto& handed : handed_) strokes.push_back(handed.second);
    auto typed = TypedKeys(strokes);
    return typed.empty() ? std::u32string() : std::move(typed.back());
  }
  // When the first character of HandedKey was typed; `otherwise` when there is none.
  std::uint32_t HandedKeyTyped(std::uint32_t otherwise) const {
    std::vector<KeyStroke> strokes;
    for (const auto& handed : handed_) strokes.push_back(handed.second);
    const auto typed = TypedKeysAt(strokes);
    return typed.empty() ? otherwise : typed.back().second;
  }
  HandedKeys TakeHanded() {
    HandedKeys taken;
    if (!handedTooMany_) taken.swap(handed_);
    ForgetHanded();
    return taken;
  }

  using DialogKey = scan::DialogKey<Event>;

  Loop loop_;
  Page page_;
  // The parts: the wait, what the last click set off, the scan rules that keep state, the keys
  // given up.
  Gate gate_;
  ClickReaction reaction_;
  scan::Suffix suffix_;
  scan::StrayScan strayScan_;
  DialogKey dialogKey_;
  KeysGivenUp given_;

  Filtered filter_;
  Steps recorded_;
  Steps focusSteps_;
  // Actions are numbered so that a report of an earlier one is told apart as stale.
  std::uint64_t nextAction_ = 0;
  std::uint64_t action_ = 0;
  // The last Enter's action, and whether its click found the donate button.
  std::uint64_t enterAction_ = 0;
  bool donating_ = false;
  // The Enter the filter last saw was taken by its donation.
  bool enterTaken_ = false;
  // Loads started before this many have ended without a document.
  std::uint64_t abandonedLoads_ = 0;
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
  // Keys for the page wait for a page being opened, not for a donation's answer.
  bool awaitingPage_ = false;
  // The key last offered before the filter.
  std::optional<KeyStroke> offered_;
};

}  // namespace toolkit
