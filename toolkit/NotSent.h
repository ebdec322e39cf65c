// The access keys the program told the operator it did not send, kept whole for the run, so that
// none is lost to the six digits the status bar shows of it. In memory only: an access key is
// a receipt's, and nothing of it goes to disk or to a log.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/Settings.h"
#include "toolkit/Types.h"

namespace toolkit {

// Why a key is in the list, as the status bar said it.
enum class NotSentReason {
  NotSent,      // typed, then given up before it reached a page that could take it
  Refused,      // the page's own validation kept it from being sent
  Unconfirmed,  // donated, but the portal's answer never came or came without the field
};

// A key as the key path names it.
struct NamedKey {
  std::u32string key;
  NotSentReason reason = NotSentReason::NotSent;
  // When its first character was typed, on the keyboard's clock (the key events' time); 0: not
  // known.
  std::uint32_t typed = 0;
  // The same key for the same reason, whenever it was typed.
  bool operator==(const NamedKey& other) const {
    return key == other.key && reason == other.reason;
  }
};

// What closing the program now would lose besides the list: the access keys waiting for the
// page, in the order typed, and the donation whose answer is still due (its key when known).
struct KeysAtRisk {
  std::vector<std::u32string> waiting;
  std::size_t answersDue = 0;
  std::u32string due;
};

class NotSentKeys {
 public:
  using Clock = std::chrono::system_clock;

  // When a key was scanned, from when its first character was typed (NamedKey::typed).
  using TimeOf = std::function<Clock::time_point(std::uint32_t typed)>;

  struct Entry {
    std::u32string key;
    // When it was scanned.
    Clock::time_point when;
    NotSentReason reason;
    // The naming it came from: a stream still arriving is named again, longer, in its place.
    std::uint64_t naming;
  };

  // The list or the count changed.
  std::function<void()> changed;

  // Keys named together. Keys named under a `naming` number seen before replace those it named
  // then: a stream still arriving is named again with what arrived since (its last key grows
  // as it is typed). A key already in the list moves to the end with its new time and reason.
  // Answers how many keys are new to the list.
  std::size_t Named(const std::vector<NamedKey>& keys, std::uint64_t naming,
                    Clock::time_point when);
  // The same, each key at the time `timeOf` gives for its `typed`.
  std::size_t Named(const std::vector<NamedKey>& keys, std::uint64_t naming, const TimeOf& timeOf);
  // The donation of `key` went through: it leaves the list.
  void Confirmed(const std::u32string& key);
  void Clear();

  // The run's donations that went through, oldest first: kept for the run, never on disk.
  struct Donation {
    std::u32string key;
    // When it was scanned.
    Clock::time_point when;
  };
  // The donation of `key`, scanned `when`, went through: it leaves the list of keys not sent
  // and joins the run's donations.
  void Donated(const std::u32string& key, Clock::time_point when);
  const std::vector<Donation>& DonatedKeys() const { return donated_; }
  UnicodeString DonatedCopyText(std::u16string_view lineEnd = u"\n") const;

  const std::vector<Entry>& Entries() const { return entries_; }
  std::size_t Count() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  // Every key, whole, one a line, in the list's order.
  UnicodeString CopyText(std::u16string_view lineEnd = u"\n") const;

  // The run's donations: an Enter whose click found the donate button counts (+1) and is
  // taken back (-1) when the program then names it as not confirmed.
  void CountDonation(int delta);
  std::uint64_t Donations() const { return donations_; }

 private:
  void Changed() {
    if (changed) changed();
  }

  std::vector<Entry> entries_;
  std::vector<Donation> donated_;
  std::uint64_t donations_ = 0;
};

// The keys' clock (the time a key event carries, in milliseconds, wrapping) told as the time of
// day: each key event heard says what its time is now.
class KeyClock {
 public:
  using Clock = std::chrono::system_clock;
  void Heard(std::uint32_t time, Clock::time_point now) {
    heard_ = time;
    at_ = now;
    known_ = true;
  }
  // When a key of that time was typed; `now` when the clock was never heard or it is not known.
  Clock::time_point TimeOf(std::uint32_t typed, Clock::time_point now) const {
    if (!known_ || typed == 0) return now;
    const auto before = static_cast<std::int32_t>(heard_ - typed);
    const Clock::time_point when = at_ - std::chrono::milliseconds(before);
    return when > now ? now : when;
  }

 private:
  std::uint32_t heard_ = 0;
  Clock::time_point at_;
  bool known_ = false;
};

// What the operator reads of the list and around it.
UnicodeString KeyText(const std::u32string& key);
UnicodeString ReasonText(NotSentReason reason);
// The local time of day a key was named, hh:mm:ss.
UnicodeString TimeText(NotSentKeys::Clock::time_point when);
UnicodeString NotSentButtonText(std::size_t count);
UnicodeString DonationsText(std::uint64_t count);
UnicodeString WaitingText(std::size_t count);
// The key-loss notice: how many keys the list holds and where to see them, then what the key
// path said of the newest loss.
UnicodeString LossNoticeText(std::size_t count, const UnicodeString& newest);
// The question when the program closes with keys at risk: its heading, and a line for each
// count that is not zero.
UnicodeString CloseHeadingText();
UnicodeString CloseQuestionText(std::size_t notSent, const KeysAtRisk& risk);
// Every key at risk, whole, one a line: the list's, the one whose answer is due, those waiting.
UnicodeString CloseCopyText(const NotSentKeys& list, const KeysAtRisk& risk,
                            std::u16string_view lineEnd = u"\n");
// What Copy and Send again did.
UnicodeString CopiedText(std::size_t count);
UnicodeString SentAgainText(std::size_t count);
UnicodeString DonatedTabText(std::size_t count);

}  // namespace toolkit
