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
  bool operator==(const NamedKey&) const = default;
};

class NotSentKeys {
 public:
  using Clock = std::chrono::system_clock;

  struct Entry {
    std::u32string key;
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
  // The donation of `key` went through: it leaves the list.
  void Confirmed(const std::u32string& key);
  void Clear();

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
  std::uint64_t donations_ = 0;
};

// What the operator reads of the list and around it.
UnicodeString KeyText(const std::u32string& key);
UnicodeString ReasonText(NotSentReason reason);
// The local time of day a key was named, hh:mm:ss.
UnicodeString TimeText(NotSentKeys::Clock::time_point when);
UnicodeString NotSentButtonText(std::size_t count);
UnicodeString DonationsText(std::uint64_t count);
UnicodeString WaitingText(std::size_t count);
UnicodeString CloseQuestionText(std::size_t count);

}  // namespace toolkit
