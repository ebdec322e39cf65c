// The scanner's gap and each rule built on it, on key streams written out by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "toolkit/ScanRules.h"

namespace {

using toolkit::KeyStroke;
using namespace toolkit::scan;
using Clock = std::chrono::steady_clock;
using settings::keys::kScannerGap;

// A duration on the display server's clock, in milliseconds.
constexpr std::uint32_t Ms(std::chrono::milliseconds duration) {
  return static_cast<std::uint32_t>(duration.count());
}

KeyStroke Press(char32_t text, std::uint32_t time) {
  return {true, static_cast<unsigned>(text), time, text, false, false};
}
KeyStroke Release(char32_t text, std::uint32_t time) {
  return {false, static_cast<unsigned>(text), time, 0, false, false};
}
KeyStroke Enter(std::uint32_t time) {
  return {true, 13, time, U'\r', true, false};
}

// `digits` characters typed `every` ms apart from `start`, each press followed by its release.
std::vector<KeyStroke> Typed(const std::u32string& digits, std::uint32_t start,
                             std::uint32_t every) {
  std::vector<KeyStroke> keys;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::uint32_t at = start + static_cast<std::uint32_t>(i) * every;
    keys.push_back(Press(digits[i], at));
    keys.push_back(Release(digits[i], at + 1));
  }
  return keys;
}

const std::u32string kAccessKey = U"35240112345678000190550010000012341000012345";

TEST(ScanRules, OneStreamIsLessThanTheGapApartOnAWrappingClock) {
  struct Case {
    const char* what;
    std::uint32_t earlier, later;
    bool one;
  } cases[] = {
      {"same time", 500, 500, true},
      {"just under the gap", 500, 500 + Ms(kScannerGap) - 1, true},
      {"the gap itself", 500, 500 + Ms(kScannerGap), false},
      {"across the clock's wrap", 0xFFFFFFF0u, 0x20, true},
      {"long after the wrap", 0xFFFFFFF0u, 0x2000, false},
  };
  for (const Case& c : cases) EXPECT_EQ(OneStream(c.earlier, c.later), c.one) << c.what;
}

TEST(ScanRules, ScanOfTakesOnlyAFastRunOfEnoughDigits) {
  const std::u32string twenty = kAccessKey.substr(0, 20);
  struct Case {
    const char* what;
    std::vector<KeyStroke> strokes;
    std::uint32_t enterAt;
    std::u32string scan;
  } cases[] = {
      {"a whole access key at 3 ms", Typed(kAccessKey, 1000, 3), 1000 + 44 * 3, kAccessKey},
      {"the shortest scan", Typed(twenty, 1000, 3), 1000 + 20 * 3, twenty},
      {"one digit short", Typed(twenty.substr(1), 1000, 3), 1000 + 19 * 3, U""},
      {"a person's pace", Typed(kAccessKey, 1000, 150), 1000 + 44 * 150, U""},
      {"an Enter after a pause", Typed(kAccessKey, 1000, 3), 1000 + 43 * 3 + Ms(kScannerGap), U""},
      {"a letter among the digits", Typed(twenty + U"a", 1000, 3), 1000 + 21 * 3, U""},
      {"nothing typed", {}, 1000, U""},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanOf(c.strokes, Enter(c.enterAt)), c.scan) << c.what;

  // A pause inside the run: two people's worth, not one scan.
  auto paused = Typed(kAccessKey.substr(0, 22), 1000, 3);
  for (const KeyStroke& key : Typed(kAccessKey.substr(22), 1500, 3)) paused.push_back(key);
  EXPECT_EQ(ScanOf(paused, Enter(1500 + 22 * 3)), U"");

  // Characters Windows makes from presses already heard are not keys of their own.
  auto translated = Typed(twenty, 1000, 3);
  KeyStroke character = Press(U'x', 1010);
  character.translated = true;
  translated.insert(translated.begin() + 4, character);
  EXPECT_EQ(ScanOf(translated, Enter(1000 + 20 * 3)), twenty);
}

TEST(ScanRules, SuffixDropsOnlyTheTabThatEndsAScan) {
  struct Case {
    const char* what;
    std::vector<KeyStroke> before;
    KeyStroke tab;
    bool drops;
  } cases[] = {
      {"scan, Enter, Tab", {Press(U'1', 100), Enter(103)}, Press(U'\t', 106), true},
      {"scan, Enter, Tab after a pause",
       {Press(U'1', 100), Enter(103)},
       Press(U'\t', 103 + Ms(kScannerGap)),
       false},
      {"a person's Enter, then Tab", {Press(U'1', 100), Enter(300)}, Press(U'\t', 303), false},
      {"Tab with no Enter before", {Press(U'1', 100)}, Press(U'\t', 103), false},
      {"a key between the Enter and the Tab",
       {Press(U'1', 100), Enter(103), Press(U'2', 104)},
       Press(U'\t', 106),
       false},
  };
  for (const Case& c : cases) {
    Suffix suffix;
    for (const KeyStroke& key : c.before) EXPECT_FALSE(suffix.Drops(key)) << c.what;
    EXPECT_EQ(suffix.Drops(c.tab), c.drops) << c.what;
  }
  // Releases and translated characters leave the scan's Enter waiting for its Tab.
  Suffix suffix;
  suffix.Drops(Press(U'1', 100));
  suffix.Drops(Enter(103));
  EXPECT_TRUE(suffix.AfterScanEnter());
  suffix.Drops(Release(U'\r', 104));
  EXPECT_TRUE(suffix.Drops(Press(U'\t', 106)));
  EXPECT_FALSE(suffix.AfterScanEnter());
}

TEST(ScanRules, AStrayScanEndsAtItsEnterWithItsKeys) {
  StrayScan stray;
  for (const KeyStroke& key : Typed(kAccessKey, 1000, 3)) {
    EXPECT_FALSE(stray.Ends(key, /*takesText=*/false));
  }
  const auto scan = stray.Ends(Enter(1000 + 44 * 3), false);
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->size(), 45u);
  EXPECT_TRUE(scan->back().enter);
  EXPECT_EQ(scan->front().text, U'3');
  // It was given: the next Enter ends nothing.
  EXPECT_FALSE(stray.Ends(Enter(1000 + 44 * 3 + 5), false));

  struct Case {
    const char* what;
    bool takesTextAtTheEnd;
    std::uint32_t every;
  } none[] = {
      {"a text field took the keys", true, 3},
      {"a person typing at a button", false, 150},
  };
  for (const Case& c : none) {
    StrayScan other;
    for (const KeyStroke& key : Typed(kAccessKey, 1000, c.every)) other.Ends(key, false);
    EXPECT_FALSE(other.Ends(Enter(1000 + 44 * c.every), c.takesTextAtTheEnd)) << c.what;
  }

  // A pause starts the run again: only the keys after it are the scan.
  StrayScan restarted;
  for (const KeyStroke& key : Typed(U"99", 100, 3)) restarted.Ends(key, false);
  for (const KeyStroke& key : Typed(kAccessKey, 1000, 3)) restarted.Ends(key, false);
  const auto after = restarted.Ends(Enter(1000 + 44 * 3), false);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size(), 45u);
}

TEST(ScanRules, ADialogKeyIsAScansWhenTheNextPressFollowsWithinTheGap) {
  const Clock::time_point t0{};
  using Key = DialogKey<std::string>;
  {
    Key key;
    ASSERT_TRUE(key.Begin("1", Press(U'1', 1000), t0));
    EXPECT_EQ(key.Until(), t0 + kScannerGap);
    std::string release = "1 up";
    EXPECT_EQ(key.Next(release, Release(U'1', 1001)), Key::Verdict::Kept);
    std::string next = "2";
    EXPECT_EQ(key.Next(next, Press(U'2', 1004)), Key::Verdict::Scan);
    const auto scan = key.TakeScan();
    ASSERT_EQ(scan.size(), 2u);
    EXPECT_EQ(scan[0].first, "1");
    EXPECT_EQ(scan[1].first, "1 up");
    EXPECT_FALSE(key.Waiting());
  }
  {
    // A second press after the gap: the first was the person's, and waits no more.
    Key key;
    ASSERT_TRUE(key.Begin("y", Press(U'y', 1000), t0));
    std::string late = "e";
    EXPECT_EQ(key.Next(late, Press(U'e', 1000 + Ms(kScannerGap))), Key::Verdict::PersonsFirst);
    const auto persons = key.TakePersons();
    ASSERT_EQ(persons.size(), 1u);
    EXPECT_EQ(persons[0].first, "y");
    EXPECT_FALSE(key.Waiting());
  }
  {
    // Once the person has answered, keys typed soon after are the person's too, as into a
    // prompt; a key after a pause waits again.
    Key key;
    ASSERT_TRUE(key.Begin("y", Press(U'y', 1000), t0));
    key.TakePersons();
    EXPECT_FALSE(key.Begin("e", Press(U'e', 1050), t0));
    EXPECT_FALSE(key.Begin("s", Press(U's', 1110), t0));
    EXPECT_TRUE(key.Begin("x", Press(U'x', 1110 + Ms(kScannerGap)), t0));
  }
  {
    // Keys that type nothing are the person's at once; releases begin nothing.
    Key key;
    EXPECT_FALSE(key.Begin("enter", Enter(1000), t0));
    EXPECT_FALSE(key.Begin("tab", Press(U'\t', 2000), t0));
    EXPECT_FALSE(key.Begin("up", Release(U'1', 3000), t0));
    EXPECT_FALSE(key.Waiting());
  }
  {
    // Queued input puts the verdict off, a little at a time, no later than two gaps.
    Key key;
    ASSERT_TRUE(key.Begin("1", Press(U'1', 1000), t0));
    EXPECT_FALSE(key.PutOff(t0 + kScannerGap, /*inputQueued=*/false));
    EXPECT_TRUE(key.PutOff(t0 + kScannerGap, true));
    EXPECT_EQ(key.Until(), t0 + kScannerGap + settings::keys::kQueuedInputFirst);
    EXPECT_FALSE(key.PutOff(t0 + 2 * kScannerGap, true));
  }
}

}  // namespace
