// Telling a scan from a person. A scanner types a whole access key a few milliseconds a key; a
// person, even one answering a dialog that has just appeared, leaves a longer gap. Every rule
// here is that one gap (settings::keys::kScannerGap) applied to one question, named for the
// question it answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/Settings.h"

namespace toolkit {

// What the key path needs to know of one key event.
struct KeyStroke {
  bool press = true;
  // Pairs a release with its press.
  unsigned code = 0;
  // When it was typed, in milliseconds of the display server's clock.
  std::uint32_t time = 0;
  // What a press types (0 for none), and whether it is an Enter: enough to tell the operator
  // which access keys were not sent when held keys are given up.
  char32_t text = 0;
  bool enter = false;
  // A character message made from a key press already heard (Windows translates each press
  // into one): not a key of its own.
  bool translated = false;
};

// A key press that types a character.
inline bool TypesCharacter(const KeyStroke& key) {
  return key.press && !key.enter && key.text >= 0x20 && key.text != 0x7F;
}

namespace scan {

// The one rule: a key typed less than a scanner's gap after another is of its stream. The
// clock is the display server's, which wraps; the difference does not care.
inline bool OneStream(std::uint32_t earlier, std::uint32_t later) {
  return later - earlier < static_cast<std::uint32_t>(settings::keys::kScannerGap.count());
}

// A key typed while a dialog is up belongs to the stream held for the page when the dialog
// appeared: the scan was running before anyone could see the dialog.
inline bool ContinuesHeldStream(std::uint32_t lastHeld, const KeyStroke& key) {
  return OneStream(lastHeld, key.time);
}

// A key after a stream given up is given up with it while it is still that stream.
inline bool ContinuesGivenUpStream(std::uint32_t lastGivenUp, const KeyStroke& key) {
  return OneStream(lastGivenUp, key.time);
}

// The access key `strokes` typed before `enter`, when a scanner typed it: digits only, at least
// kShortestScan of them, each press (and the Enter) of one stream. A password manager's text
// (letters, a Tab between its fields) and a person's typing are not. Empty otherwise.
inline std::u32string ScanOf(const std::vector<KeyStroke>& strokes, const KeyStroke& enter) {
  std::u32string key;
  std::optional<std::uint32_t> last;
  for (const KeyStroke& stroke : strokes) {
    if (!stroke.press || stroke.translated) continue;
    if (!TypesCharacter(stroke) || stroke.text < U'0' || stroke.text > U'9') return {};
    if (last && !OneStream(*last, stroke.time)) return {};
    last = stroke.time;
    key.push_back(stroke.text);
  }
  if (!last || !OneStream(*last, enter.time) || key.size() < settings::keys::kShortestScan) {
    return {};
  }
  return key;
}

// A scanner set to end each key with Enter and Tab: that Tab, within the scan, is not a person
// moving the focus on; the next key must land in the field the Enter left it in. Each press is
// heard once, in the order typed.
class Suffix {
 public:
  // True for the Tab to drop.
  bool Drops(const KeyStroke& key) {
    if (!key.press || key.translated) return false;
    const bool suffix = key.text == U'\t' && afterScanEnter_.Within(key.time);
    const bool endsScan = key.enter && lastCharacter_.Within(key.time);
    afterScanEnter_ = {endsScan, key.time};
    lastCharacter_ = {TypesCharacter(key), key.time};
    return suffix;
  }
  // An Enter that ended a scan was the last press heard: a Tab may follow it.
  bool AfterScanEnter() const { return afterScanEnter_.seen; }

 private:
  // When such a press came, if it was the last one heard.
  struct Last {
    bool seen = false;
    std::uint32_t time = 0;
    bool Within(std::uint32_t now) const { return seen && OneStream(time, now); }
  };
  Last lastCharacter_;
  Last afterScanEnter_;
};

// A scan typed where no text field takes it (a button of the program has the keyboard) would
// vanish, and its Enter would press the button.
class StrayScan {
 public:
  // A key for a widget of the program's own. Returns the scan's keys (its Enter last) when this
  // is the Enter that ends one: the Enter goes nowhere, and the keys are named.
  std::optional<std::vector<KeyStroke>> Ends(const KeyStroke& key, bool takesText) {
    if (!key.press || key.translated) return std::nullopt;
    if (takesText || !(TypesCharacter(key) || key.enter)) {
      strayed_.clear();
      return std::nullopt;
    }
    if (TypesCharacter(key)) {
      if (!strayed_.empty() && !OneStream(strayed_.back().time, key.time)) strayed_.clear();
      if (strayed_.size() < settings::keys::kMostHanded) strayed_.push_back(key);
      return std::nullopt;
    }
    std::vector<KeyStroke> strayed;
    strayed.swap(strayed_);
    if (ScanOf(strayed, key).empty()) return std::nullopt;
    strayed.push_back(key);
    return strayed;
  }

 private:
  // Characters typed at the program's own widgets, none of which took them.
  std::vector<KeyStroke> strayed_;
};

// A dialog is up and a key press comes that no held stream explains: the person answering the
// dialog, or the first key of a scan the operator started without looking up. It waits for the
// next press, up to a scanner's gap: a scan's keys are the page's. Enter, Escape, Tab and the
// like are the person's at once; so is a key typed soon after the person's last, as into a
// prompt.
template <class Event>
class DialogKey {
 public:
  using Clock = std::chrono::steady_clock;
  using Keys = std::vector<std::pair<Event, KeyStroke>>;

  bool Waiting() const { return waiting_.has_value(); }
  // Until when the waiting key waits to be told apart.
  std::optional<Clock::time_point> Until() const {
    if (!waiting_) return std::nullopt;
    return waiting_->until;
  }

  // A press no stream explains. True when it waits; false when it is the person's at once.
  bool Begin(Event event, const KeyStroke& key, Clock::time_point now) {
    if (!key.press) return false;
    const bool personTyping = lastAnswer_ && OneStream(*lastAnswer_, key.time);
    if (!TypesCharacter(key) || personTyping) {
      lastAnswer_ = key.time;
      return false;
    }
    waiting_.emplace();
    waiting_->keys.emplace_back(std::move(event), key);
    waiting_->pressTime = key.time;
    waiting_->until = now + settings::keys::kScannerGap;
    waiting_->latest = waiting_->until + settings::keys::kScannerGap;
    return true;
  }

  // What a key typed while one waits says of it.
  enum class Verdict {
    Kept,         // a release: it waits with its press
    Scan,         // the second press of a stream: the waiting keys are a scan's (TakeScan)
    PersonsFirst  // the timer is late: the waiting key was the person's (TakePersons)
  };
  Verdict Next(Event& event, const KeyStroke& key) {
    if (!key.press) {
      waiting_->keys.emplace_back(std::move(event), key);
      return Verdict::Kept;
    }
    return OneStream(waiting_->pressTime, key.time) ? Verdict::Scan : Verdict::PersonsFirst;
  }

  // The timer went off at `now`. Input already queued is heard first, its time saying whether
  // it belongs to a scan, within a little more than one gap: true when the decision is put off.
  bool PutOff(Clock::time_point now, bool inputQueued) {
    if (!inputQueued || now >= waiting_->latest) return false;
    waiting_->until = now + settings::keys::kQueuedInputFirst;
    return true;
  }

  // The waiting keys, a scan's.
  Keys TakeScan() { return Take(); }
  // The waiting keys, the person's answer to the dialog.
  Keys TakePersons() {
    Keys keys = Take();
    for (const auto& held : keys) {
      if (held.second.press) lastAnswer_ = held.second.time;
    }
    return keys;
  }

 private:
  Keys Take() {
    Keys keys = std::move(waiting_->keys);
    waiting_.reset();
    return keys;
  }

  struct Pending {
    Keys keys;
    std::uint32_t pressTime = 0;
    Clock::time_point until{};
    // Queued input puts the decision off until then at the latest.
    Clock::time_point latest{};
  };
  std::optional<Pending> waiting_;
  // When the person last typed into a dialog.
  std::optional<std::uint32_t> lastAnswer_;
};

}  // namespace scan
}  // namespace toolkit
