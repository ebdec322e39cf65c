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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/ClickReaction.h"
#include "toolkit/KeyGate.h"
#include "toolkit/KeysGivenUp.h"
#include "toolkit/NotSent.h"
#include "toolkit/Scan.h"
#include "toolkit/ScanRules.h"
#include "toolkit/Settings.h"
#include "toolkit/Types.h"

namespace toolkit {

// The program's side of the key path: its loop, its timer, its status bar and list. Each
// backend implements it in the one class that runs its loop.
template <class Event>
class KeyLoop : public KeysTold {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  virtual TimePoint Now() const { return Clock::now(); }
  // Sets the bound's timer to go off at that time (then BoundReached), or stops it.
  virtual void Arm(std::optional<TimePoint> at) = 0;
  // A modal loop takes the keys now: the program's own dialog, or a notice of the page.
  virtual bool InModalLoop() const = 0;
  // A released key, on the loop's usual road (the filter once, then the toolkit), into the page
  // it was typed for.
  virtual void Replay(Event& event) = 0;
  // Around a run of released keys.
  virtual void Releasing(bool /*begins*/) {}
  // Released keys are due: true when the loop calls Drain soon, from its own level; false
  // when the key path drains at once.
  virtual bool Wake() { return false; }
  // A list or menu of the page holds the keyboard: keys let go at the bound go to it.
  virtual bool ListOpen() const { return false; }
  // True when a key typed while a dialog is up can be told to be the person's answer to it,
  // and Pass hands it on to the dialog; false: every key in a dialog goes to it at once, but a
  // held stream's.
  virtual bool PassesDialogKeys() const { return false; }
  virtual void Pass(Event& /*event*/) {}
  // Input events wait in the loop's queue, not yet offered: a timer can go off before them on
  // a busy loop.
  virtual bool InputQueued() const { return false; }

 protected:
  ~KeyLoop() = default;
};

// The page's side: how the donation's steps reach the top document and what the page says of
// them. Each backend implements it in the one class that owns its engine.
class KeyPage {
 public:
  using Outcome = ActionOutcome;

  // Each top document says when it can take steps (PageScriptPresent); false: a committed
  // document takes them once parsed or loaded.
  virtual bool Announces() const = 0;
  // True when the Enter's steps are sent ahead of it (SendAhead), to run when it reaches the
  // page, and the page reports ActionReturned(action) once they have, answers Confirm and
  // Recheck. False: the page ran them as the filter called them.
  virtual bool SendsAhead() const = 0;
  // `scan`: the access key the Enter ends, when a scanner typed it (ScannedKey): the field holds
  // it when the click runs, or the page sets it aside rather than send something else, or send
  // it with a form of another kind. `operatorsPage`: the page is one the operator opened, not
  // one a donation led to: there a page without the donate button gets the Enter as it is.
  // `typed`: the characters typed into the page since the last donation, scan or not: where
  // none of them reached a field and the field still holds the last donation's key, the field
  // is given them, so that the click does not send that key again.
  virtual void SendAhead(std::uint64_t /*action*/, const Steps& /*steps*/,
                         const std::u32string& /*scan*/, bool /*operatorsPage*/,
                         const std::u32string& /*typed*/) {}
  // Runs steps on the current top document now, reporting nothing.
  virtual void Run(const Steps& steps) = 0;
  // Runs the focus step numbered `action` on the top document once it is parsed and the page
  // has placed its own focus, and reports ActionReturned(action, ...); the outcome when that
  // has happened already, synchronously.
  virtual std::optional<Outcome> Focus(std::uint64_t action, const Steps& steps) = 0;
  // Like Focus, on a page the operator opened: the page's own focus stays where it put it, and
  // the focus steps run only when it put none in a text field. By default: Focus, without
  // steps.
  virtual std::optional<Outcome> Arrive(std::uint64_t action, const Steps& /*steps*/) {
    return Focus(action, {});
  }
  // Asks whether the action started a load of the top document: ConfirmAnswered comes back.
  virtual void Confirm(std::uint64_t /*action*/) {}
  // Asks the page to report the action again once it has run what it queued meanwhile (the
  // answer to a request the click sent); `late`: a little later still, for the engine's word of
  // a request the click sent to come. ActionReturned comes back.
  virtual void Recheck(std::uint64_t /*action*/, bool /*late*/) {}

 protected:
  ~KeyPage() = default;
};

template <class Event>
class KeyPath {
 public:
  using Gate = KeyGate<Event>;
  using Clock = typename Gate::Clock;
  using TimePoint = typename Clock::time_point;
  using State = typename Gate::State;
  using Steps = toolkit::Steps;
  // Keys handed to the page since its last Enter, with what the gate needs of them.
  using HandedKeys = std::vector<std::pair<Event, KeyStroke>>;

  using Loop = KeyLoop<Event>;
  using Page = KeyPage;
  // What the page said of an action's steps.
  using Outcome = ActionOutcome;

  KeyPath() = default;
  KeyPath(const KeyPath&) = delete;
  KeyPath& operator=(const KeyPath&) = delete;

  // The loop and the page must outlive the key path, or be cleared first.
  void SetLoop(Loop* loop) {
    loop_ = loop;
    given_.TellTo(loop);
  }
  void SetPage(Page* page) {
    page_ = page;
    reachable_ = !Announces();
  }
  void ClearPage() { page_ = nullptr; }

  const Gate& gate() const { return gate_; }
  // What closing now would lose: the keys waiting for the page, and the donation whose answer
  // is still due. Once its answer has begun to arrive the portal has the key, whatever the
  // page then does (a notice of its own holds the gate, not the key).
  KeysAtRisk AtRisk() const {
    KeysAtRisk risk;
    risk.waiting = TypedKeys(gate_.HeldStrokes());
    if (AnswerInFlight()) {
      risk.answersDue = 1;
      risk.due = given_.AwaitedKey();
    }
    return risk;
  }
  // The last Enter's scan.
  const Scan& LastScan() const { return scan_; }
  // The Enter the filter just saw was the donation: its click found the button, so nothing
  // more of that Enter (its character, its release) is the page's. Known here only where the
  // steps run inside the filter; a page that runs them on the Enter withholds it itself.
  bool EnterTaken() const { return enterTaken_; }
  // Keys wait, a stream given up is still arriving, or a dialog is up (where a scan is told
  // from the person): only then does a key need offering before the filter.
  bool Waiting() const {
    return gate_.Closed() || given_.Pending() || dialogKey_.Waiting() || suffix_.AfterScanEnter() ||
           (PassesDialogKeys() && InModalLoop());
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
  bool Hold(Event event, const KeyStroke& key, bool forPage) {
    offered_ = key;
    if (suffix_.Drops(key)) {
      // Its release goes with it.
      given_.DropReleaseOf(key.code);
      return true;
    }
    if (given_.TakesKey(key, forPage)) return true;
    const bool dialog = !forPage && PassesDialogKeys() && InModalLoop();
    if (dialog && dialogKey_.Waiting()) return TellApart(std::move(event), key);
    if (gate_.Closed()) {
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
    filter_.does = enter ? EnterDoesFor(typedSinceDonation_) : EnterDoes::Donates;
    enterTaken_ = false;
    recorded_.clear();
    if (enter && forPage) Snapshot();
  }

  // Whether the platform may make this call on the page now: an Enter that donates nothing
  // (kEnterRules) makes no click.
  bool MayCall(const ElementStep& step) const {
    return !(filter_.active && filter_.does == EnterDoes::FocusesOnly && step.member == u"click");
  }

  // The donation called a member of a page element. True when the step waits for the filter's
  // end (it goes ahead of the Enter); false when the platform runs it now. A click MayCall
  // refuses is recorded as withheld: its button is there, and the Enter goes no further.
  bool StepCalled(const ElementStep& step) {
    if (!filter_.active) return false;
    if (MayCall(step)) {
      recorded_.push_back(step);
    } else {
      recorded_.push_back({step.name, step.index, kWithheldClick});
    }
    return SendsAhead();
  }

  // The filter is done; `delivered` when it let the message go on.
  void FilterEnds(bool delivered) {
    const bool forPage = filter_.forPage, enter = filter_.enter;
    const bool donates = filter_.does == EnterDoes::Donates;
    const std::uint32_t typedAt = filter_.key ? filter_.key->second.time : 0;
    std::u32string typed, scan;
    if (delivered && forPage && filter_.key) {
      const KeyStroke& stroke = filter_.key->second;
      if (!enter && stroke.press && !stroke.translated) typedSinceDonation_ = true;
      if (enter && !donates) {
        // Nothing typed since the last donation: the Enter sends nothing, and the key that
        // donation sent is still the one followed.
        ForgetHanded();
      } else if (enter) {
        // What the Enter sends, to name it should its donation not go through.
        typed = HandedKey();
        given_.EnterSent(typed, HandedKeyTyped(typedAt));
        scan = ScannedKey(filter_.key->second);
        // Handed to the page: never given again, whatever becomes of it.
        ForgetHanded();
      } else if (handed_.size() < settings::keys::kMostHanded) {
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
    const bool withheld = std::any_of(steps.begin(), steps.end(), [](const ElementStep& step) {
      return step.member == kWithheldClick;
    });
    // A click made ends what was typed before it; so does an Enter that reached the page.
    if (std::any_of(steps.begin(), steps.end(),
                    [](const ElementStep& step) { return step.member == u"click"; }) ||
        (delivered && enter && forPage)) {
      typedSinceDonation_ = false;
    }
    if (delivered && enter && forPage && reachable_ && !donates) {
      // An action of no scan: the focus step, and the Enter withheld where the button is.
      action_ = ++nextAction_;
      gate_.EnterDelivered(action_, typedAt, Now(), /*donates=*/false);
      if (SendsAhead()) {
        page_->SendAhead(action_, steps, {}, operatorsPage_, {});
      } else {
        enterTaken_ = withheld;
        Returned(action_, Outcome{});
      }
    } else if (delivered && enter && forPage && reachable_) {
      action_ = ++nextAction_;
      BeginScan();
      scan_.entered = true;
      scan_.characters = std::move(typed);
      scan_.scanned = scan;
      scan_.enterAt = typedAt;
      scan_.steps = steps;
      // The page tells later whether the click found its button; where the steps ran inside
      // the filter, only the calls that found their element were made.
      scan_.donating = std::any_of(steps.begin(), steps.end(),
                                   [](const ElementStep& step) { return step.member == u"click"; });
      given_.DonationBegins();
      gate_.EnterDelivered(action_, typedAt, Now());
      if (SendsAhead()) {
        page_->SendAhead(action_, steps, scan, operatorsPage_, scan_.characters);
      } else {
        // The click ran inside the filter: what it set off is known now. A scan's Enter on a
        // page without the donate button would send the key with a form of another kind.
        Outcome outcome;
        outcome.setAside = !scan_.donating && !scan.empty() && !operatorsPage_;
        enterTaken_ = scan_.donating || outcome.setAside;
        Returned(action_, outcome);
      }
    } else if (!steps.empty() && SendsAhead()) {
      page_->Run(steps);
    }
    DrainOrArm();
  }

  // --- The engine's and the page's reports, for the top document ---

  // A navigation was asked for, of the top document or a frame.
  void NavigationRequested() {
    ++navigations_;
    if (action_ == scan_.action) ++scan_.navigations;
  }
  // A load of the top document started.
  void LoadStarted() {
    ++loads_;
    loading_ = true;
  }
  void DocumentCommitted() {
    // A document the donation's click (or its answer) brought, or one the operator opened.
    operatorsPage_ = !(scan_.donating && loads_ > loadsAtAction_);
    ++commits_;
    loading_ = true;
    parsed_ = false;
    reachable_ = !Announces();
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
    DrainOrArm();
  }
  // The top document's own script is there (the page announces itself).
  void PageScriptPresent() {
    reachable_ = true;
    NewDocumentIfAwaited();
    DrainOrArm();
  }
  void DocumentParsed() {
    parsed_ = true;
    NewDocumentIfAwaited();
    DrainOrArm();
  }
  // The load of the top document ended, loaded or failed.
  void LoadFinished() {
    loading_ = false;
    NewDocumentIfAwaited();
    DrainOrArm();
  }
  // The top document's load ended before it brought a new document (a download, which is
  // refused; a refusal of the engine): the page stays as it was, and nothing more comes.
  void LoadEndedWithoutDocument() {
    if (LoadPending() && scan_.donating && !scan_.click.Failed()) {
      // A file, or an empty answer (204): the portal answered the donation, the page stays.
      if (scan_.click.ErrorAnswer()) {
        Name({}, Seen::ErrorStatus);
      } else {
        Settle(Seen::AnswerWithoutDocument);
      }
    }
    // Every load started so far has ended or been replaced: none brings a document now.
    abandonedLoads_ = loads_;
    if (gate_.state() == State::AwaitingLoad && commits_ <= awaitedAfter_) gate_.LoadAbandoned();
    DrainOrArm();
  }
  // The page ran the steps of the action numbered `action`, and the tasks they queued.
  void ActionReturned(std::uint64_t action, Outcome outcome = {}) {
    Returned(action, outcome);
    DrainOrArm();
  }
  // A request the page sent, identified by `id`, started (`sends`: it carries something to
  // the server, not a GET or HEAD) or ended. One that a donation's click sends is part of what
  // the click set off until its answer has come and the page has run what it does with it.
  void RequestStarted(std::uintptr_t id, bool sends) {
    if (!sends || gate_.state() != State::AwaitingAction || action_ != scan_.action) return;
    scan_.click.RequestStarted(id);
  }
  // `failed`: no answer came (no connection, refused); else `status`, its HTTP status (0: not
  // known).
  void RequestEnded(std::uintptr_t id, bool failed = false, int status = 0) {
    const auto ended = scan_.click.RequestEnded(id, failed, status);
    if (ended == ClickReaction::Ended::NotItsOwn) return;
    if (ended == ClickReaction::Ended::AllAnswered && scan_.click.Reported() && SendsAhead()) {
      // The answers have come: the page reports again once it has run what it does with them.
      scan_.click.AskAgain();
      page_->Recheck(action_, false);
    }
    DrainOrArm();
  }
  // The load of the top document failed for want of an answer (no connection, refused): when
  // a donation started it, the donation did not get there.
  void LoadFailed() {
    if (LoadPending() && scan_.donating) scan_.click.AnswerLost();
  }
  // The answer to a load of the top document began, with its HTTP status; `page`: a web page,
  // not a file. When a donation started that load, it is the donation's answer.
  void ResponseArrived(int status, bool page) {
    if (LoadPending() && scan_.donating) scan_.click.Answered(status, page);
  }
  // The page's answer to confirm: `unloading` when it knows it is being left.
  void ConfirmAnswered(std::uint64_t action, bool unloading) {
    if (action != action_) return;
    // A page that was leaving for a load that has ended without a document stays.
    if (LoadPending() || (unloading && abandonedLoads_ <= loadsAtAction_)) {
      Finished(action, true);
    } else {
      ActionEnded(action, scan_.click.Confirmed());
    }
    DrainOrArm();
  }
  // The page's process ended; `restart` when the page is being loaded again, which the keys
  // then wait for; `closing` when the program is closing with it.
  void PageLost(bool restart, bool closing = false) {
    reachable_ = false;
    loading_ = false;
    // The requests of the page that died end with it, unanswered.
    scan_.click.RequestsLost();
    HandedKeys handed = TakeHanded();
    bool donationInDoubt = false;
    if (restart || gate_.Closed() || !handed.empty()) {
      donationInDoubt = gate_.PageRestarting(Now(), std::move(handed));
      awaitedAfter_ = commits_;
    }
    // Whether its donation got there cannot be known: it is named, not confirmed.
    if (donationInDoubt && scan_.donating && !closing) Name({}, Seen::PageLost);
    given_.TellPageLost(restart, donationInDoubt);
    DrainOrArm();
  }

  // --- The operator and the clock ---

  // The operator opens an address, goes back or forward, or stops a stuck page: the keys held
  // for the old page are not typed into the new one. The keys typed from now on for the page
  // wait for the new one, as a browser gives the page the keyboard, and go where its own focus
  // is; when none comes within the bound, they are named.
  void OperatorNavigates() {
    // A donation whose answer is still coming is cut off with it.
    // So is one whose click has not even reported yet (a click handler that never returns).
    const bool clickUnfinished =
        scan_.donating && gate_.state() == State::AwaitingAction && action_ == scan_.action;
    const auto seen =
        AnswerInFlight() || clickUnfinished ? std::optional<Seen>(Seen::CutOff) : std::nullopt;
    // Reports of the old page's actions are stale from now on.
    action_ = ++nextAction_;
    ForgetHanded();
    // Nothing is typed yet into the page being opened.
    typedSinceDonation_ = false;
    given_.StreamEnded();
    Name(gate_.Drop(), seen);
    given_.ForgetEnter();
    // The old page's click is no longer followed.
    BeginScan();
    AwaitPage();
    DrainOrArm();
  }

  // The program opens its first page itself: keys typed since it started, for the page, wait
  // for that page as they would for one the operator opened.
  void ProgramNavigates() {
    if (!awaitingPage_ || commits_ > 0) return OperatorNavigates();
    AwaitPage();
    DrainOrArm();
  }

  // At start-up, before any page: keys for the page wait for the first one.
  void AwaitFirstPage() {
    AwaitPage();
    DrainOrArm();
  }

  // A key for a widget of the program's own, not the page. A scan typed where no text field
  // takes it (a button has the keyboard) would vanish, and its Enter would press the button:
  // the characters are named, and true says the Enter that ends them goes nowhere.
  bool LostScanEnds(const KeyStroke& key, bool takesText) {
    auto scan = strayScan_.Ends(key, takesText);
    if (!scan) return false;
    Name(std::move(*scan), std::nullopt);
    return true;
  }

  // The bound's timer went off.
  void BoundReached() {
    // The timer that went off is spent, whatever it was set for.
    armed_.reset();
    // No second key came: the key was the person's, for the dialog. One already queued is
    // heard first: its time, not the timer's, says whether it belongs to a scan.
    if (dialogKey_.Waiting() && Now() >= *dialogKey_.Until() &&
        !dialogKey_.PutOff(Now(), loop_ && loop_->InputQueued())) {
      PassTentative();
    }
    // Inside the filter, the click itself runs a dialog's loop: the person at the screen is
    // answering it.
    const bool refocusing = scan_.click.Refocusing();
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
        GiveUp(Seen::NothingInBound);
      } else if (refocusing) {
        // The page did not say its access-key field has the focus: the keys go nowhere.
        GiveUp();
      } else if (scan_.donating && !reachable_) {
        GiveUp(AnswerWithoutField());
      } else if (scan_.donating && !focusSteps_.empty() && page_ && !(loop_ && loop_->ListOpen())) {
        // Into the access-key field, once the page says it has the focus, or nowhere.
        const std::uint64_t focus = ++nextAction_;
        action_ = focus;
        Snapshot();
        scan_.click.RefocusAsked();
        gate_.AwaitFocus(focus, Now(), settings::keys::kFocusAnswer);
        if (const auto outcome = page_->Focus(focus, focusSteps_)) Returned(focus, *outcome);
      } else {
        given_.TellLate();
        // Into the access-key field, when the page has one, once the list has its keys.
        if (reachable_ && !focusSteps_.empty() && page_) page_->Run(focusSteps_);
      }
    }
    DrainOrArm();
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
        if (!began && loop_) loop_->Releasing(true);
        began = true;
        if (loop_) loop_->Replay(*event);
      }
      if (began && loop_) loop_->Releasing(false);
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
    // What the Enter being filtered does (kEnterRules).
    EnterDoes does = EnterDoes::Donates;
  };

  TimePoint Now() const { return loop_ ? loop_->Now() : Clock::now(); }
  bool InModalLoop() const { return loop_ && loop_->InModalLoop(); }
  bool PassesDialogKeys() const { return loop_ && loop_->PassesDialogKeys(); }
  bool Announces() const { return page_ && page_->Announces(); }
  bool SendsAhead() const { return page_ && page_->SendsAhead(); }

  // What the engine has done so far, to tell what the next action sets off.
  void Snapshot() {
    loadsAtAction_ = loads_;
    navigationsAtAction_ = navigations_;
    commitsAtAction_ = commits_;
  }

  void Returned(std::uint64_t action, Outcome outcome) {
    if (action != action_) return;
    if (action == scan_.action) {
      if (outcome.setAside) {
        // A scan the page could not take: named, and nothing of it went to the portal.
        Name({}, Seen::SetAside);
        ActionEnded(action, outcome);
        return;
      }
      scan_.donating = scan_.donating && outcome.clicked;
      if (scan_.donating && outcome.refused) {
        // Nothing was sent; the key stays in the field, and the next key replaces it there.
        scan_.donating = false;
        Decide(Seen::RefusedByValidation);
        given_.Refused();
        // Its click sent nothing: nothing more to wait for.
        ActionEnded(action, outcome);
        return;
      }
      if (scan_.donating) given_.Count();
    }
    if (LoadPending()) {
      // A redirect of the answer (by script, a refresh) is part of the reaction too.
      Finished(action, true);
    } else if (action == scan_.action && scan_.click.Unanswered()) {
      // The click's requests are still on their way: the reaction lasts until their answers.
      scan_.click.AwaitAnswers();
    } else if (navigations_ != navigationsAtAction_ && SendsAhead()) {
      // A navigation was asked for, of this document or of a frame: once the engine has
      // answered it, a load of the top document has started, or the page knows it is leaving.
      scan_.click.Confirming(outcome);
      page_->Confirm(action);
    } else if (action == scan_.action && scan_.click.MayAskAgain() && SendsAhead()) {
      // The engine tells of a request a little after the page's report: asked once more, a
      // little later unless the click's request was told already and has had its answer (the
      // page is then only asked after the answer's handler).
      page_->Recheck(action, scan_.click.AskAgain());
    } else {
      ActionEnded(action, outcome);
    }
  }

  // The action set off nothing more: a focus step says whether the keys may follow.
  void ActionEnded(std::uint64_t action, Outcome outcome) {
    if (scan_.donating && scan_.click.Failed()) {
      // The donation's own request got no answer: the portal may have it or not. Where a
      // page without the field came instead (the engine's error page), the keys after it have
      // nowhere to go; where the page stayed, they go on to it.
      if (gate_.state() == State::AwaitingFocus && action != scan_.action) {
        GiveUp(Seen::NoAnswer);
        return;
      }
      Name({}, Seen::NoAnswer);
    }
    // An HTTP error is the portal's word against the donation, whatever page came with it.
    const bool donation = scan_.donating;
    if (donation && scan_.click.ErrorAnswer()) Name({}, Seen::ErrorStatus);
    if (gate_.state() == State::AwaitingFocus && action != scan_.action) {
      if (donation && !outcome.focused) {
        // A donation's keys were typed for the access-key field: a page that has none, or
        // took the focus elsewhere, does not get them; an answer without it may be a sign-in
        // or error page, which did not take the donation either.
        GiveUp(scan_.click.Refocusing() || !scan_.donating ? std::nullopt
                                                           : std::optional(AnswerWithoutField()));
        return;
      }
      if (scan_.click.Refocusing()) {
        scan_.click.RefocusEnded();
        given_.TellLate();
      } else if (scan_.donating) {
        Settle(Seen::AnswerWithField);
      }
    } else if (action == scan_.action && scan_.donating && scan_.click.AnsweredAny()) {
      // The click's own requests were answered and the page stayed.
      Settle(Seen::AnswerInPlace);
    }
    Finished(action, false);
  }

  // What a donation's answer without the access-key field says: a file the view shows took
  // it; a page without the field (sign-in, captcha, an error) did not.
  Seen AnswerWithoutField() const {
    return scan_.click.File() ? Seen::FileShown : Seen::AnswerWithoutField;
  }

  // The scan's donation got there: counted once, and off the list of keys not sent.
  void Settle(Seen seen) {
    Decide(seen);
    given_.Count();
    given_.Donated();
    scan_.donating = false;
  }

  // A new scan's record, for the current action: nothing its click set off is known yet.
  void BeginScan() {
    scan_ = Scan{};
    scan_.action = action_;
  }

  // The scan's fate is decided: the one place it is, by what was seen (kFateTransitions).
  // What the operator is told of it is the caller's word to the keys given up.
  void Decide(Seen seen) {
    if (scan_.entered) scan_.Decide(seen);
  }
  // What the keys given up after the scan tell of its donation, by the fate `seen` gives it.
  static KeysGivenUp::Doubt DoubtOf(Seen seen) {
    const auto fate = FateOn(Fate::Undecided, seen);
    if (fate == Fate::NotSent) return KeysGivenUp::Doubt::Failed;
    if (fate == Fate::NotConfirmed) return KeysGivenUp::Doubt::Unconfirmed;
    return KeysGivenUp::Doubt::NoDoubt;
  }

  // A load of the top document started since the current action began, and has not ended
  // without a document.
  bool LoadPending() const { return loads_ > loadsAtAction_ && loads_ > abandonedLoads_; }

  // The donation's answer is on its way: a request its click sent, or a new top document
  // that has not begun to arrive.
  bool AnswerInFlight() const {
    if (!scan_.donating) return false;
    const State state = gate_.state();
    if (state == State::AwaitingAction && scan_.click.Unanswered()) return true;
    return (state == State::AwaitingAction || state == State::AwaitingLoad) && loading_ &&
           LoadPending() && commits_ == commitsAtAction_;
  }

  using Doubt = KeysGivenUp::Doubt;

  // The held keys were typed for the access-key field of a page that cannot take them; so is
  // the rest of the stream still arriving.
  void GiveUp(std::optional<Seen> seen = std::nullopt) {
    scan_.click.RefocusEnded();
    given_.GiveUp(gate_.Drop(), Judge(seen));
  }

  // Decides the scan's fate on what was `seen` of its donation, if anything: that donation is
  // then no longer followed.
  Doubt Judge(std::optional<Seen> seen) {
    if (!seen) return Doubt::NoDoubt;
    if (FateOn(Fate::Undecided, *seen) == Fate::Donated) {
      // A file shown in place of the page took it; only the keys after it are given up.
      if (scan_.donating) Settle(*seen);
      return Doubt::NoDoubt;
    }
    Decide(*seen);
    scan_.donating = false;
    return DoubtOf(*seen);
  }

  // Names the keys given up, and the donation before them when `doubt` says it may not have
  // got there; that donation is then no longer the page's.
  void Name(std::vector<KeyStroke> keys, std::optional<Seen> seen) {
    given_.Name(std::move(keys), Judge(seen));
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
        DrainOrArm();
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
      if (loop_) loop_->Pass(held.first);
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
    const bool ready = Announces() ? reachable_ : parsed_;
    if (!ready && loading_) return;
    if (!reachable_ && scan_.donating) {
      // A donation's answer that takes no steps (a file, an image) has no field for the keys.
      GiveUp(AnswerWithoutField());
      return;
    }
    const std::uint64_t focus = ++nextAction_;
    if (!gate_.DocumentArrived(reachable_, focus, Now())) return;
    action_ = focus;
    Snapshot();
    // A page the operator opened keeps its own focus: the page says when it has placed it.
    std::optional<Outcome> outcome;
    if (page_) {
      outcome =
          awaitingPage_ ? page_->Arrive(focus, focusSteps_) : page_->Focus(focus, focusSteps_);
    }
    if (outcome) Returned(focus, *outcome);
  }

  // Whatever came, an open gate drains and a waiting one has its bound.
  void DrainOrArm() {
    if (gate_.state() == State::Open) awaitingPage_ = false;
    if (gate_.state() == State::Open && gate_.HeldCount() > 0 && !releasing_) {
      if (!loop_ || !loop_->Wake()) return Drain();
    }
    Arm();
  }

  void Arm() {
    const auto deadline = Due();
    if (deadline == armed_) return;
    armed_ = deadline;
    if (loop_) loop_->Arm(deadline);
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

  Loop* loop_ = nullptr;
  Page* page_ = nullptr;
  // The parts: the wait, what the last click set off, the scan rules that keep state, the keys
  // given up.
  Gate gate_;
  // The last Enter's scan: its characters, its steps, what its click set off, its fate.
  Scan scan_;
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
  // A key was typed into the page since the last donation's click (or the last Enter there).
  bool typedSinceDonation_ = false;
  // The top document is one the operator opened (or the program at start), not one a
  // donation led to: on such a page every key and Enter is the page's own.
  bool operatorsPage_ = true;
  // The key last offered before the filter.
  std::optional<KeyStroke> offered_;
};

}  // namespace toolkit
