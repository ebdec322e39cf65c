#include "toolkit/NotSent.h"

#include <algorithm>
#include <ctime>

#include "toolkit/Translate.h"

namespace toolkit {

std::size_t NotSentKeys::Named(const std::vector<NamedKey>& keys, std::uint64_t naming,
                               Clock::time_point when) {
  std::vector<std::u32string> before;
  for (const Entry& entry : entries_) {
    if (entry.naming == naming) before.push_back(entry.key);
  }
  std::erase_if(entries_, [naming](const Entry& entry) { return entry.naming == naming; });
  std::size_t added = 0;
  for (const NamedKey& named : keys) {
    if (named.key.empty()) continue;
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& entry) { return entry.key == named.key; });
    if (found != entries_.end()) {
      entries_.erase(found);
    } else if (std::none_of(before.begin(), before.end(), [&](const std::u32string& key) {
                 return named.key.starts_with(key);
               })) {
      ++added;
    }
    entries_.push_back({named.key, when, named.reason, naming});
  }
  Changed();
  return added;
}

void NotSentKeys::Confirmed(const std::u32string& key) {
  if (std::erase_if(entries_, [&](const Entry& entry) { return entry.key == key; }) > 0) {
    Changed();
  }
}

void NotSentKeys::Clear() {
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
  if (delta < 0 && donations_ < static_cast<std::uint64_t>(-delta)) {
    donations_ = 0;
  } else {
    donations_ += delta;
  }
  Changed();
}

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
      break;
  }
  return Tr(u"Not sent");
}

UnicodeString TimeText(NotSentKeys::Clock::time_point when) {
  const std::time_t at = NotSentKeys::Clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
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

UnicodeString CloseQuestionText(std::size_t count) {
  return TrN(u"{} access key was not sent. Close anyway?",
             u"{} access keys were not sent. Close anyway?", count);
}

}  // namespace toolkit
