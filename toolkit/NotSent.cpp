/*
 * Keeps the run's access keys that were not sent and those that were donated, and builds the texts
 * the operator reads or copies of them. A key enters through Named and leaves when it is named
 * again, confirmed, donated or cleared; Donated also adds it to a second list, which nothing here
 * empties. The donation count is kept apart from both lists, moved only by CountDonation. Changes
 * end in Changed, so a listener sees the lists already updated. The free functions hold no state
 * and work from the counts, keys and times passed in.
 */
#include "toolkit/NotSent.h"

#include <algorithm>
#include <ctime>

#include "toolkit/Translate.h"

namespace toolkit {

std::size_t NotSentKeys::Named(const std::vector<NamedKey>& keys, std::uint64_t naming,
                               Clock::time_point when) {
  return Named(keys, naming, [when](std::uint32_t) { return when; });
}

std::size_t NotSentKeys::Named(const std::vector<NamedKey>& keys, std::uint64_t naming,
                               const TimeOf& timeOf) {
  // The old keys of this naming are copied before they are erased, since they decide below whether
  // a key is new or only a longer form of one already counted.
  std::vector<std::u32string> before;
  for (const Entry& entry : entries_) {
    if (entry.naming == naming) before.push_back(entry.key);
  }
  std::erase_if(entries_, [naming](const Entry& entry) { return entry.naming == naming; });
  std::size_t added = 0;
  for (const NamedKey& named : keys) {
    if (named.key.empty()) continue;
    // The naming's own old entries are gone by now, so a match comes from another naming or from a
    // repeat within `keys`; a repeat thus leaves one entry and counts once.
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& entry) { return entry.key == named.key; });
    if (found != entries_.end()) {
      entries_.erase(found);
    } else if (std::none_of(before.begin(), before.end(), [&](const std::u32string& key) {
                 // A key that grew is not counted again: if naming 7 held "3524" and now brings
                 // "35241", the prefix matches and `added` stays 0. Empty keys are skipped above
                 // because an empty prefix would match every later key.
                 return named.key.starts_with(key);
               })) {
      ++added;
    }
    entries_.push_back({named.key, timeOf(named.typed), named.reason, naming});
  }
  Changed();
  return added;
}

void NotSentKeys::Confirmed(const std::u32string& key) {
  // Signals only when an entry was removed, unlike Donated, which always has a new donation to
  // show.
  if (std::erase_if(entries_, [&](const Entry& entry) { return entry.key == key; }) > 0) {
    Changed();
  }
}

void NotSentKeys::Donated(const std::u32string& key, Clock::time_point when) {
  donated_.push_back({key, when});
  std::erase_if(entries_, [&](const Entry& entry) { return entry.key == key; });
  Changed();
}

UnicodeString NotSentKeys::DonatedCopyText(std::u16string_view lineEnd) const {
  UnicodeString text;
  for (const Donation& donation : donated_) {
    text += KeyText(donation.key);
    text += lineEnd;
  }
  return text;
}

void NotSentKeys::Clear() {
  // An already empty list sends no signal. The donated keys and the donation count stay as they
  // are.
  if (entries_.empty()) return;
  entries_.clear();
  Changed();
}

UnicodeString NotSentKeys::CopyText(std::u16string_view lineEnd) const {
  UnicodeString text;
  for (const Entry& entry : entries_) {
    text += KeyText(entry.key);
    text += lineEnd;
  }
  return text;
}

void NotSentKeys::CountDonation(int delta) {
  // The count is unsigned, so taking 1 from 0 would wrap to a huge number; it stops at 0 instead.
  if (delta < 0 && donations_ < static_cast<std::uint64_t>(-delta)) {
    donations_ = 0;
  } else {
    donations_ += delta;
  }
  Changed();
}

// Encodes each code point as UTF-8 by hand, then converts the whole: U+00E9 becomes the bytes C3
// A9.
UnicodeString KeyText(const std::u32string& key) {
  std::string utf8;
  for (char32_t c : key) {
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return Utf8ToUnicode(utf8);
}

UnicodeString ReasonText(NotSentReason reason) {
  switch (reason) {
    case NotSentReason::Refused:
      return Tr(u"Refused by the page");
    case NotSentReason::Unconfirmed:
      return Tr(u"Not confirmed by the portal");
    case NotSentReason::NotSent:
      // Leaves the switch for the final return, which also answers for a value outside the enum.
      break;
  }
  return Tr(u"Not sent");
}

UnicodeString TimeText(NotSentKeys::Clock::time_point when) {
  const std::time_t at = NotSentKeys::Clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  // The two platform calls take their arguments in opposite order; both fill the caller's own
  // `local`.
  localtime_s(&local, &at);
#else
  localtime_r(&at, &local);
#endif
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return Utf8ToUnicode(text);
}

UnicodeString NotSentButtonText(std::size_t count) {
  // Translators: {} is how many access keys are in the list of keys not sent.
  return Tr(u"Not sent ({})", {Utf8ToUnicode(std::to_string(count))});
}

UnicodeString DonationsText(std::uint64_t count) {
  return TrN(u"{} donation", u"{} donations", count);
}

UnicodeString WaitingText(std::size_t count) {
  return TrN(u"{} access key waiting", u"{} access keys waiting", count);
}

UnicodeString LossNoticeText(std::size_t count, const UnicodeString& newest) {
  // Translators: {} is how many access keys the list of keys not sent holds; Ctrl+Shift+N
  // opens it.
  UnicodeString text =
      TrN(u"{} not sent \u2014 Ctrl+Shift+N", u"{} not sent \u2014 Ctrl+Shift+N", count);
  if (!newest.empty()) text += u" \u00b7 " + newest;
  return text;
}

UnicodeString CloseHeadingText() {
  return Tr(u"Close the program? These access keys would be lost:");
}

UnicodeString CloseQuestionText(std::size_t notSent, const KeysAtRisk& risk) {
  UnicodeString text;
  // The break goes before each part except the first, so skipped counts leave no blank line; with
  // all counts zero the text is empty.
  auto line = [&text](const UnicodeString& part) {
    if (!text.empty()) text += u"\n";
    text += part;
  };
  if (notSent > 0) {
    line(TrN(u"{} in the list of keys not sent", u"{} in the list of keys not sent", notSent));
  }
  if (!risk.waiting.empty()) {
    line(TrN(u"{} waiting for the page", u"{} waiting for the page", risk.waiting.size()));
  }
  if (risk.answersDue > 0) {
    line(TrN(u"{} whose answer from the portal is still due",
             u"{} whose answers from the portal are still due", risk.answersDue));
  }
  return text;
}

UnicodeString CloseCopyText(const NotSentKeys& list, const KeysAtRisk& risk,
                            std::u16string_view lineEnd) {
  UnicodeString text = list.CopyText(lineEnd);
  auto add = [&](const std::u32string& key) {
    // The due key can be unknown while its answer is still counted, so the copied text may hold
    // fewer keys than the question names.
    if (key.empty()) return;
    text += KeyText(key);
    text += lineEnd;
  };
  add(risk.due);
  for (const std::u32string& key : risk.waiting) add(key);
  return text;
}

UnicodeString CopiedText(std::size_t count) {
  return TrN(u"{} access key copied", u"{} access keys copied", count);
}

UnicodeString SentAgainText(std::size_t count) {
  return TrN(u"{} access key typed into the page again",
             u"{} access keys typed into the page again", count);
}

UnicodeString DonatedTabText(std::size_t count) {
  // Translators: {} is how many donations went through since the program started.
  return TrN(u"Donated this run ({})", u"Donated this run ({})", count);
}

}  // namespace toolkit
