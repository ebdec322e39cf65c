// What one donation's click set off in the page, as far as the keys after it must wait for it:
// the requests the click sent (their answers are part of the click's reaction; a page's
// background traffic is not), the page's report of the click and its second report after what
// it queued, the page's word on a navigation it may have started, and the focus step asked for
// once the bound has passed. The key path (KeyPath.h) asks the page and the engine; this keeps
// what they have said, for one click at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace toolkit {

// What the page said of an action's steps.
struct ActionOutcome {
  // The click found its element: the Enter was a donation.
  bool clicked = true;
  // The element the focus step focused has the focus now.
  bool focused = true;
  // The page's own validation stopped the click from sending the key.
  bool refused = false;
  // The Enter ended a scan that the page could not take (it has no donate button, or no field
  // of it took the characters): the page took the key back out of its field and withheld the
  // Enter.
  bool setAside = false;
};

class ClickReaction {
 public:
  // How far the page has answered for the click. One state, moving only forward, from the
  // Enter until the next click (or the operator's navigation) begins again.
  enum class Progress {
    Running,     // the click's steps were sent; the page has not reported them
    Reported,    // the page reported them; the requests the click sent may be unanswered
    AskedAgain,  // the page was asked to report once more, after what it queued meanwhile
  };

  // A new click, or none: nothing it set off is known yet.
  void Begin() { *this = ClickReaction{}; }
  Progress progress() const { return progress_; }

  // --- The click's requests ---

  void RequestStarted(std::uintptr_t id) {
    requests_.push_back(id);
    sentAny_ = true;
  }
  // What the end of a request means for the click.
  enum class Ended {
    NotItsOwn,    // not a request the click sent
    OthersLeft,   // one of its requests; others are still unanswered
    AllAnswered,  // the last of them: the page's next report says what the answers did
  };
  // `failed`: no answer came (no connection, refused); else `status`, the answer's HTTP status
  // (0: not known).
  Ended RequestEnded(std::uintptr_t id, bool failed, int status = 0) {
    const auto found = std::find(requests_.begin(), requests_.end(), id);
    if (found == requests_.end()) return Ended::NotItsOwn;
    requests_.erase(found);
    if (failed) {
      failed_ = true;
    } else {
      Answered(status, true);
    }
    return requests_.empty() ? Ended::AllAnswered : Ended::OthersLeft;
  }
  // An answer to the click came: of one of its requests, or its load of the top document, with
  // its HTTP status (0: not known); `page`: a web page, not a file.
  void Answered(int status, bool page) {
    answered_ = true;
    if (status >= 400) errorStatus_ = status;
    if (!page) file_ = true;
  }
  // Some answer came to it.
  bool AnsweredAny() const { return answered_; }
  // An answer came with an HTTP error status (0: none did).
  int ErrorAnswer() const { return errorStatus_; }
  // Its load was answered with a file, not a page.
  bool File() const { return file_; }
  // The page died: its requests end with it, unanswered.
  void RequestsLost() { requests_.clear(); }
  bool Unanswered() const { return !requests_.empty(); }
  // The load it started got no answer at all.
  void AnswerLost() { failed_ = true; }
  // One of its requests, or its load, got no answer at all.
  bool Failed() const { return failed_; }

  // --- The page's reports ---

  // The page reported the click while its requests are unanswered: the reaction lasts until
  // their answers.
  void AwaitAnswers() {
    if (progress_ == Progress::Running) progress_ = Progress::Reported;
  }
  bool Reported() const { return progress_ != Progress::Running; }
  // The page has not been asked to report once more since the click.
  bool MayAskAgain() const { return progress_ != Progress::AskedAgain; }
  // The page is asked to report once more. True when it should wait a little first: the engine
  // tells of a request a few milliseconds after the page's report, and none was told yet.
  bool AskAgain() {
    progress_ = Progress::AskedAgain;
    return !sentAny_;
  }

  // --- The current action's other questions ---

  // The page is asked whether the action started a navigation; what it said of the steps
  // waits for that answer.
  void Confirming(const ActionOutcome& outcome) { confirming_ = outcome; }
  const ActionOutcome& Confirmed() const { return confirming_; }

  // The bound passed and the page was asked to focus its field: its answer says whether the
  // keys go into the field or nowhere.
  void RefocusAsked() { refocus_ = true; }
  void RefocusEnded() { refocus_ = false; }
  bool Refocusing() const { return refocus_; }

 private:
  Progress progress_ = Progress::Running;
  std::vector<std::uintptr_t> requests_;
  bool sentAny_ = false;
  bool failed_ = false;
  bool answered_ = false;
  int errorStatus_ = 0;
  bool file_ = false;
  ActionOutcome confirming_;
  bool refocus_ = false;
};

}  // namespace toolkit
