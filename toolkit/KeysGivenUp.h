// The keys the key path gives up, and what the operator is told of them: the access keys typed
// for a page that could not take them, and the donation before them when it may not have got
// there. The notices in the status bar show the end of each key; the list gets them whole.
// A stream given up goes on being given up while it is still arriving.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/NotSent.h"
#include "toolkit/ScanRules.h"
#include "toolkit/Settings.h"
#include "toolkit/Translate.h"
#include "toolkit/Types.h"

namespace toolkit {

// The access keys among key presses: each run of typed characters up to an Enter, and the one
// still being typed, whole, each with the time its first character was typed.
inline std::vector<std::pair<std::u32string, std::uint32_t>> TypedKeysAt(
    const std::vector<KeyStroke>& presses) {
  std::vector<std::pair<std::u32string, std::uint32_t>> keys;
  std::u32string typed;
  std::uint32_t first = 0;
  for (const KeyStroke& key : presses) {
    if (!key.press) continue;
    if (key.enter) {
      if (!typed.empty()) keys.emplace_back(std::move(typed), first);
      typed.clear();
    } else if (TypesCharacter(key)) {
      if (typed.empty()) first = key.time;
      typed.push_back(key.text);
    }
  }
  if (!typed.empty()) keys.emplace_back(std::move(typed), first);
  return keys;
}

inline std::vector<std::u32string> TypedKeys(const std::vector<KeyStroke>& presses) {
  std::vector<std::u32string> keys;
  for (auto& [key, typed] : TypedKeysAt(presses)) keys.push_back(std::move(key));
  return keys;
}

// Enough of an access key (its last `shown` characters) to find the receipt.
inline UnicodeString ShownKey(const std::u32string& key,
                              std::size_t shown = settings::keys::kShownKeyTail) {
  const std::u32string tail = key.size() > shown ? key.substr(key.size() - shown) : key;
  UnicodeString text = key.size() > shown ? u"\u2026" : u"";
  for (char32_t c : tail) {
    if (c < 0x10000) {
      text.push_back(static_cast<char16_t>(c));
    } else {
      text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return text;
}

// The access keys among given-up key presses, each as much as is shown of it.
inline std::vector<UnicodeString> AccessKeysOf(const std::vector<KeyStroke>& presses,
                                               std::size_t shown = settings::keys::kShownKeyTail) {
  std::vector<UnicodeString> keys;
  for (const std::u32string& key : TypedKeys(presses)) keys.push_back(ShownKey(key, shown));
  return keys;
}

// Who hears of access keys: the status bar's notice and the list of keys not sent. The
// program's loop (KeyLoop, in KeyPath.h) is this; so is a test's journal.
class KeysTold {
 public:
  virtual void Notice(const UnicodeString& text) = 0;
  // The access keys a notice is about to name as not sent, whole, called before that notice.
  // Those named under the same number replace the ones named under it before: a stream still
  // arriving is named again, longer.
  virtual void Named(const std::vector<NamedKey>& keys, std::uint64_t naming) = 0;
  // The donation of this access key, typed at that time on the keyboard's clock (0: not
  // known), went through: its answer came with the field.
  virtual void Donated(const std::u32string& key, std::uint32_t typed) = 0;
  // An Enter's click found the donate button (+1); that donation was then named (-1).
  virtual void Counted(int delta) = 0;

 protected:
  ~KeysTold() = default;
};

class KeysGivenUp {
 public:
  // What is known of the donation the keys given up came after.
  enum class Doubt {
    NoDoubt,      // the donation got there, or nothing says it did not
    Unconfirmed,  // its answer never came, or came without the access-key field
    Failed,       // its request got no answer at all
  };

  // Who hears of the keys; none: nobody.
  void TellTo(KeysTold* told) { told_ = told; }

  // --- The donation an Enter sent ---

  // What the Enter sent (empty: not known) and when its first character was typed, to name it
  // should its donation not go through.
  void EnterSent(std::u32string key, std::uint32_t typed = 0) {
    enterKey_ = std::move(key);
    enterTyped_ = typed;
  }
  // What the last Enter sent while its donation is not known to have got there.
  const std::u32string& AwaitedKey() const { return enterKey_; }
  // A new donation begins: not counted yet.
  void DonationBegins() { counted_ = false; }
  // Its click found the donate button.
  void Count() {
    if (counted_) return;
    counted_ = true;
    if (told_) told_->Counted(1);
  }
  // Its answer came with the field: it got there.
  void Donated() {
    if (told_ && !enterKey_.empty()) told_->Donated(enterKey_, enterTyped_);
    enterKey_.clear();
  }
  // The page's own validation kept it from being sent: the key stays in its field.
  void Refused() {
    if (!enterKey_.empty()) {
      const std::uint64_t naming = ++namings_;
      if (told_) told_->Named({{enterKey_, NotSentReason::Refused, enterTyped_}}, naming);
      Notice(Tr(u"The page refused the access key {}", {ShownKey(enterKey_)}));
    }
    enterKey_.clear();
  }
  // The operator left the page: what the Enter sent is no longer followed.
  void ForgetEnter() { enterKey_.clear(); }

  // --- Keys given up ---

  // Gives up these keys (dropped from the wait), and the rest of their stream as it arrives.
  void GiveUp(std::vector<KeyStroke> dropped, Doubt doubt) {
    for (const KeyStroke& key : dropped) {
      // A release still to come belongs to a press given up here.
      if (key.press) {
        releasesToDrop_.insert(key.code);
      } else {
        releasesToDrop_.erase(key.code);
      }
      lastGivenUp_ = key.time;
      streamArriving_ = true;
    }
    Name(std::move(dropped), doubt);
  }

  // Names these keys, and the donation before them when `doubt` says it may not have got there;
  // that donation is then no longer followed.
  void Name(std::vector<KeyStroke> keys, Doubt doubt) {
    givenUp_ = std::move(keys);
    naming_ = ++namings_;
    doubt_ = doubt;
    doubted_.clear();
    if (doubt != Doubt::NoDoubt) {
      if (counted_ && told_) told_->Counted(-1);
      counted_ = false;
      doubted_ = std::move(enterKey_);
      doubtedTyped_ = enterTyped_;
      enterKey_.clear();
    }
    NameGivenUp();
  }

  // A key of a stream given up is given up too, and named with it: true for such a key, and
  // for the release of a press given up.
  bool TakesKey(const KeyStroke& key, bool forPage) {
    if (!key.press) return releasesToDrop_.erase(key.code) > 0;
    if (!streamArriving_) return false;
    if (!forPage || !scan::ContinuesGivenUpStream(lastGivenUp_, key)) {
      streamArriving_ = false;
      return false;
    }
    lastGivenUp_ = key.time;
    releasesToDrop_.insert(key.code);
    givenUp_.push_back(key);
    NameGivenUp();
    return true;
  }
  // A press dropped on its own (a scan's Tab): its release goes with it.
  void DropReleaseOf(unsigned code) { releasesToDrop_.insert(code); }
  // The stream given up has ended: the keys from now on are the operator's.
  void StreamEnded() { streamArriving_ = false; }
  // Keys may still be given up: a stream arriving, or releases of presses given up.
  bool Pending() const { return streamArriving_ || !releasesToDrop_.empty(); }

  // --- What else the operator is told ---

  // The bound passed and the keys typed meanwhile went on to the page.
  void TellLate() {
    Notice(Tr("The page did not answer in time; the keys typed meanwhile went on to it."));
  }

  // The page's process ended; `restart` when it is being loaded again; `inDoubt` when an Enter
  // handed to it had not finished. The key of that Enter, when known, is named as not
  // confirmed, as any other key at risk, and its donation is no longer counted.
  void TellPageLost(bool restart, bool inDoubt) {
    if (inDoubt && !enterKey_.empty()) {
      if (counted_ && told_) told_->Counted(-1);
      counted_ = false;
      const std::uint64_t naming = ++namings_;
      if (told_) told_->Named({{enterKey_, NotSentReason::Unconfirmed, enterTyped_}}, naming);
      enterKey_.clear();
    }
    if (restart) {
      Notice(inDoubt ? Tr("The page stopped working and was loaded again; the last "
                          "donation may not have been sent.")
                     : Tr("The page stopped working and was loaded again."));
    } else if (inDoubt) {
      Notice(
          Tr("The page had stopped answering and was closed; the last donation may not have "
             "been sent."));
    }
  }

 private:
  void Notice(const UnicodeString& text) {
    if (told_) told_->Notice(text);
  }
  void Notice(const std::string& utf8) { Notice(Utf8ToUnicode(utf8)); }

  static UnicodeString JoinKeys(const std::vector<UnicodeString>& keys) {
    UnicodeString list;
    for (const UnicodeString& key : keys) {
      if (!list.empty()) list += u", ";
      list += key;
    }
    return list;
  }

  void TellNotSent(const std::vector<UnicodeString>& keys) {
    if (keys.empty()) return;
    const UnicodeString list = JoinKeys(keys);
    const UnicodeString count = Utf8ToUnicode(std::to_string(keys.size()));
    // Translators: the first {} is how many access keys, the second the end of each.
    Notice(Tr(u"Access keys not sent ({}): {}", {count, list}));
  }

  // The keys given up, and the donation they came after when it may not have gone through.
  // Nothing at all to tell: no notice.
  void NameGivenUp() {
    std::vector<UnicodeString> notSent;
    const bool failed = doubt_ == Doubt::Failed;
    if (auto named = NamedKeys(); told_ && !named.empty()) told_->Named(named, naming_);
    if (failed && !doubted_.empty()) notSent.push_back(ShownKey(doubted_));
    for (auto& key : AccessKeysOf(givenUp_)) notSent.push_back(std::move(key));
    const bool unconfirmed = !failed && !doubted_.empty();
    if (!unconfirmed) return TellNotSent(notSent);
    const UnicodeString shown = ShownKey(doubted_);
    if (notSent.empty()) return Notice(Tr(u"Not confirmed by the portal: {}", {shown}));
    // Translators: the first {} is how many access keys, the second the end of each, the
    // third the end of the one whose donation the portal did not confirm.
    Notice(Tr(u"Access keys not sent ({}): {}. Not confirmed by the portal: {}",
              {Utf8ToUnicode(std::to_string(notSent.size())), JoinKeys(notSent), shown}));
  }

  // What NameGivenUp names, whole, in the order typed.
  std::vector<NamedKey> NamedKeys() const {
    std::vector<NamedKey> keys;
    if (!doubted_.empty()) {
      const bool failed = doubt_ == Doubt::Failed;
      keys.push_back(
          {doubted_, failed ? NotSentReason::NotSent : NotSentReason::Unconfirmed, doubtedTyped_});
    }
    for (auto& [key, typed] : TypedKeysAt(givenUp_)) {
      keys.push_back({std::move(key), NotSentReason::NotSent, typed});
    }
    return keys;
  }

  KeysTold* told_ = nullptr;
  // Namings of keys not sent, and the one of the stream given up last.
  std::uint64_t namings_ = 0, naming_ = 0;
  // The stream given up: its keys so far, the time of the last, whether it may still be
  // arriving, and the presses whose release is still to come.
  std::vector<KeyStroke> givenUp_;
  std::uint32_t lastGivenUp_ = 0;
  bool streamArriving_ = false;
  std::set<unsigned> releasesToDrop_;
  // The key the given-up keys came after, when its donation may not have gone through, and
  // what is known of it.
  std::u32string doubted_;
  std::uint32_t doubtedTyped_ = 0;
  Doubt doubt_ = Doubt::NoDoubt;
  // What the last Enter for the page sent, until its donation is known to have got there, and
  // when it was typed.
  std::u32string enterKey_;
  std::uint32_t enterTyped_ = 0;
  // The Enter's donation was counted.
  bool counted_ = false;
};

}  // namespace toolkit
