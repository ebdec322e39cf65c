// The keys given up: what the list hooks get whole, and what the status bar's notice shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/KeysGivenUp.h"

namespace {

using toolkit::KeysGivenUp;
using toolkit::KeyStroke;
using toolkit::NamedKey;
using toolkit::NotSentReason;
using Doubt = KeysGivenUp::Doubt;

// Expected notices can then be plain literals: the ellipsis the notice puts before a shortened key
// reads as '~', and every other character is cut to one byte, so this suits ASCII text only.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c == u'\u2026' ? '~' : static_cast<char>(c);
  return out;
}

// `text` typed `every` ms apart from `start` (presses only); '\n' is an Enter.
std::vector<KeyStroke> Typed(const std::u32string& text, std::uint32_t start, std::uint32_t every) {
  std::vector<KeyStroke> keys;
  for (char32_t c : text) {
    // The fifth field marks the Enter, and the third is the time: "111" from 1000 every 3 ms is
    // pressed at 1000, 1003 and 1006.
    keys.push_back({true, static_cast<unsigned>(c), start, c, c == U'\n', false});
    start += every;
  }
  return keys;
}

struct Journal : toolkit::KeysTold {
  std::vector<std::string> notices;
  // The number beside the keys identifies the naming: a later entry with the same number replaces
  // the earlier one instead of adding keys.
  std::vector<std::pair<std::vector<NamedKey>, std::uint64_t>> named;
  std::vector<std::u32string> donated;
  // A running sum, since the hook passes a signed step: a donation taken back brings it down
  // again.
  int counted = 0;

  void Notice(const std::u16string& text) override { notices.push_back(Narrow(text)); }
  void Named(const std::vector<NamedKey>& keys, std::uint64_t naming) override {
    named.emplace_back(keys, naming);
  }
  void Donated(const std::u32string& key, std::uint32_t) override { donated.push_back(key); }
  void Counted(int by) override { counted += by; }
};

TEST(KeysGivenUp, NamesEachAccessKeyWholeAndShowsItsEnd) {
  Journal journal;
  KeysGivenUp given;
  given.TellTo(&journal);
  given.Name(Typed(U"12345678\n98", 0, 3), Doubt::NoDoubt);
  ASSERT_EQ(journal.named.size(), 1u);
  EXPECT_EQ(journal.named[0].first, (std::vector<NamedKey>{{U"12345678", NotSentReason::NotSent},
                                                           {U"98", NotSentReason::NotSent}}));
  EXPECT_EQ(journal.notices, std::vector<std::string>{"Access keys not sent (2): ~345678, 98"});

  // Keys that type nothing name nothing and tell nothing.
  given.Name(Typed(U"\n", 100, 3), Doubt::NoDoubt);
  EXPECT_EQ(journal.named.size(), 1u);
  EXPECT_EQ(journal.notices.size(), 1u);
}

TEST(KeysGivenUp, TheStreamStillArrivingIsNamedAgainLongerUnderTheSameNumber) {
  Journal journal;
  KeysGivenUp given;
  given.TellTo(&journal);
  given.GiveUp(Typed(U"111", 1000, 3), Doubt::NoDoubt);
  EXPECT_TRUE(given.Pending());
  // A release of a press given up goes with it.
  EXPECT_TRUE(given.TakesKey({false, U'1', 1004, 0, false, false}, true));
  EXPECT_TRUE(given.TakesKey({true, U'2', 1010, U'2', false, false}, true));
  ASSERT_EQ(journal.named.size(), 2u);
  EXPECT_EQ(journal.named[1].second, journal.named[0].second);
  EXPECT_EQ(journal.named[1].first[0].key, U"1112");

  struct Case {
    const char* what;
    std::uint32_t at;
    bool forPage;
  } ends[] = {
      {"after a scanner's gap",
       1010 + static_cast<std::uint32_t>(settings::keys::kScannerGap.count()), true},
      {"for a widget of the program", 1012, false},
  };
  for (const Case& c : ends) {
    KeysGivenUp other;
    other.GiveUp(Typed(U"111", 1000, 3), Doubt::NoDoubt);
    other.TakesKey({false, U'1', 1004, 0, false, false}, true);
    EXPECT_FALSE(other.TakesKey({true, U'3', c.at, U'3', false, false}, c.forPage)) << c.what;
    EXPECT_FALSE(other.Pending()) << c.what;
  }
}

TEST(KeysGivenUp, ADonationInDoubtIsNamedWithTheKeysAndUncounted) {
  struct Case {
    Doubt doubt;
    const char* notice;
    NotSentReason reason;
  } cases[] = {
      {Doubt::Unconfirmed, "Access keys not sent (1): 77. Not confirmed by the portal: ~567890",
       NotSentReason::Unconfirmed},
      {Doubt::Failed, "Access keys not sent (2): ~567890, 77", NotSentReason::NotSent},
  };
  for (const Case& c : cases) {
    Journal journal;
    KeysGivenUp given;
    given.TellTo(&journal);
    given.DonationBegins();
    given.EnterSent(U"1234567890");
    given.Count();
    given.Count();
    EXPECT_EQ(journal.counted, 1);
    given.Name(Typed(U"77", 0, 3), c.doubt);
    EXPECT_EQ(journal.counted, 0);
    EXPECT_EQ(journal.notices, std::vector<std::string>{c.notice});
    ASSERT_EQ(journal.named.size(), 1u);
    EXPECT_EQ(journal.named[0].first[0], (NamedKey{U"1234567890", c.reason}));
    // It is no longer followed: its answer coming now donates nothing.
    given.Donated();
    EXPECT_TRUE(journal.donated.empty());
  }

  Journal alone;
  KeysGivenUp given;
  given.TellTo(&alone);
  given.EnterSent(U"1234567890");
  given.Name({}, Doubt::Unconfirmed);
  EXPECT_EQ(alone.notices, std::vector<std::string>{"Not confirmed by the portal: ~567890"});
}

TEST(KeysGivenUp, TheEntersKeyIsDonatedOrRefusedOnce) {
  Journal journal;
  KeysGivenUp given;
  given.TellTo(&journal);
  given.EnterSent(U"111");
  given.Donated();
  given.Donated();
  EXPECT_EQ(journal.donated, std::vector<std::u32string>{U"111"});

  given.EnterSent(U"222");
  given.Refused();
  given.Refused();
  ASSERT_EQ(journal.named.size(), 1u);
  EXPECT_EQ(journal.named[0].first, (std::vector<NamedKey>{{U"222", NotSentReason::Refused}}));
  EXPECT_EQ(journal.notices, std::vector<std::string>{"The page refused the access key 222"});
}

TEST(KeysGivenUp, TellsWhatBecameOfThePage) {
  struct Case {
    bool restart, inDoubt;
    std::vector<std::string> notices;
  } cases[] = {
      {true, false, {"The page stopped working and was loaded again."}},
      {true,
       true,
       {"The page stopped working and was loaded again; the last donation may not have been "
        "sent."}},
      {false,
       true,
       {"The page had stopped answering and was closed; the last donation may not have been "
        "sent."}},
      {false, false, {}},
  };
  for (const Case& c : cases) {
    Journal journal;
    KeysGivenUp given;
    given.TellTo(&journal);
    given.TellPageLost(c.restart, c.inDoubt);
    EXPECT_EQ(journal.notices, c.notices);
  }
  Journal journal;
  KeysGivenUp given;
  given.TellTo(&journal);
  given.TellLate();
  EXPECT_EQ(journal.notices,
            std::vector<std::string>{
                "The page did not answer in time; the keys typed meanwhile went on to it."});
}

}  // namespace
