// The list of access keys not sent: what it keeps of each, how a key named again or confirmed
// changes it, what is copied; and the key path feeding it, whole keys where the status bar
// shows six digits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/KeyPath.h"
#include "toolkit/NotSent.h"
#include "toolkit/Translate.h"

namespace {

using toolkit::KeyStroke;
using toolkit::NamedKey;
using toolkit::NotSentKeys;
using toolkit::NotSentReason;
using Clock = NotSentKeys::Clock;

const std::u32string kA = U"35200000000000000000000000000000000000123456";
const std::u32string kB = U"41000000000000000000000000000000000000654321";
const std::u32string kC = U"29000000000000000000000000000000000000777777";

std::vector<std::u32string> KeysOf(const NotSentKeys& list) {
  std::vector<std::u32string> keys;
  for (const auto& entry : list.Entries()) keys.push_back(entry.key);
  return keys;
}

Clock::time_point At(int seconds) {
  return Clock::time_point{} + std::chrono::seconds(seconds);
}

TEST(NotSentKeys, KeepsEachKeyOnceNewestLastWithItsTimeAndReason) {
  NotSentKeys list;
  int changes = 0;
  list.changed = [&] { ++changes; };
  EXPECT_EQ(list.Named({{kA, NotSentReason::Unconfirmed}, {kB, NotSentReason::NotSent}}, 1, At(1)),
            2u);
  EXPECT_EQ(list.Named({{kC, NotSentReason::Refused}}, 2, At(2)), 1u);
  // Named again later, for another reason: no second entry, it moves to the end.
  EXPECT_EQ(list.Named({{kA, NotSentReason::NotSent}}, 3, At(3)), 0u);
  EXPECT_EQ(KeysOf(list), (std::vector<std::u32string>{kB, kC, kA}));
  EXPECT_EQ(list.Count(), 3u);
  const auto& last = list.Entries().back();
  EXPECT_EQ(last.reason, NotSentReason::NotSent);
  EXPECT_EQ(last.when, At(3));
  EXPECT_EQ(list.Entries()[1].reason, NotSentReason::Refused);
  EXPECT_EQ(changes, 3);
}

TEST(NotSentKeys, AStreamNamedAgainReplacesWhatItNamedBeforeNotOtherNamings) {
  NotSentKeys list;
  list.Named({{kC, NotSentReason::Refused}}, 1, At(1));
  // A scan still arriving after its keys were given up: named at each key, the last one
  // growing; only its whole keys stay, and only a new key counts as new.
  EXPECT_EQ(list.Named({{kA, NotSentReason::NotSent}, {U"41", NotSentReason::NotSent}}, 2, At(2)),
            2u);
  EXPECT_EQ(list.Named({{kA, NotSentReason::NotSent}, {U"410", NotSentReason::NotSent}}, 2, At(2)),
            0u);
  EXPECT_EQ(list.Named({{kA, NotSentReason::NotSent}, {kB, NotSentReason::NotSent}}, 2, At(2)), 0u);
  EXPECT_EQ(list.Named({{kA, NotSentReason::NotSent},
                        {kB, NotSentReason::NotSent},
                        {U"9", NotSentReason::NotSent}},
                       2, At(2)),
            1u);
  EXPECT_EQ(KeysOf(list), (std::vector<std::u32string>{kC, kA, kB, U"9"}));
  // Empty keys (an Enter alone) are no access key.
  list.Named({{U"", NotSentReason::NotSent}}, 3, At(3));
  EXPECT_EQ(list.Count(), 4u);
}

TEST(NotSentKeys, AConfirmedDonationLeavesTheListAndClearEmptiesIt) {
  NotSentKeys list;
  int changes = 0;
  list.changed = [&] { ++changes; };
  list.Named({{kA, NotSentReason::NotSent}, {kB, NotSentReason::NotSent}}, 1, At(1));
  list.Confirmed(kA);
  EXPECT_EQ(KeysOf(list), (std::vector<std::u32string>{kB}));
  // A key never listed, or a part of one, removes nothing and says nothing.
  list.Confirmed(kC);
  list.Confirmed(kB.substr(0, 10));
  EXPECT_EQ(KeysOf(list), (std::vector<std::u32string>{kB}));
  EXPECT_EQ(changes, 2);
  list.Clear();
  EXPECT_TRUE(list.Empty());
  list.Clear();
  EXPECT_EQ(changes, 3);
}

TEST(NotSentKeys, CopiesEveryKeyWholeOneALine) {
  NotSentKeys list;
  EXPECT_EQ(list.CopyText(), u"");
  list.Named({{kA, NotSentReason::NotSent}, {kB, NotSentReason::Unconfirmed}}, 1, At(1));
  list.Named({{U"12\u00e73", NotSentReason::Refused}}, 2, At(2));
  EXPECT_EQ(list.CopyText(),
            u"35200000000000000000000000000000000000123456\n"
            u"41000000000000000000000000000000000000654321\n"
            u"12\u00e73\n");
  EXPECT_EQ(list.CopyText(u"\r\n").substr(44, 2), u"\r\n");
}

TEST(NotSentKeys, CountsDonationsAndTakesBackTheOnesNamedNeverBelowZero) {
  NotSentKeys list;
  int changes = 0;
  list.changed = [&] { ++changes; };
  for (int delta : {1, 1, 1, -1, 1}) list.CountDonation(delta);
  EXPECT_EQ(list.Donations(), 3u);
  NotSentKeys fresh;
  fresh.CountDonation(-1);
  EXPECT_EQ(fresh.Donations(), 0u);
  EXPECT_EQ(changes, 5);
}

TEST(NotSentTexts, SayTheReasonTheCountAndAskWithTheNumber) {
  EXPECT_EQ(toolkit::ReasonText(NotSentReason::Unconfirmed), u"Not confirmed by the portal");
  EXPECT_EQ(toolkit::ReasonText(NotSentReason::Refused), u"Refused by the page");
  EXPECT_EQ(toolkit::ReasonText(NotSentReason::NotSent), u"Not sent");
  EXPECT_EQ(toolkit::NotSentButtonText(3), u"Not sent (3)");
  EXPECT_EQ(toolkit::DonationsText(1), u"1 donation");
  EXPECT_EQ(toolkit::WaitingText(1), u"1 access key waiting");
  EXPECT_EQ(toolkit::WaitingText(12), u"12 access keys waiting");
  EXPECT_EQ(toolkit::TimeText(Clock::now()).size(), 8u);
}

TEST(NotSentTexts, TheLossNoticeCountsTheListAndTheCloseQuestionEachKindAtRisk) {
  EXPECT_EQ(toolkit::LossNoticeText(12, u"Access keys not sent (1): \u2026470029"),
            u"12 not sent \u2014 Ctrl+Shift+N \u00b7 Access keys not sent (1): \u2026470029");
  EXPECT_EQ(toolkit::LossNoticeText(1, u""), u"1 not sent \u2014 Ctrl+Shift+N");
  const struct {
    std::size_t notSent;
    toolkit::KeysAtRisk risk;
    std::u16string asked;
  } cases[] = {
      {3, {}, u"3 in the list of keys not sent"},
      {0,
       {{kA, kB, kC}, 1, kA},
       u"3 waiting for the page\n1 whose answer from the portal is still due"},
      {1, {{kB}, 0, {}}, u"1 in the list of keys not sent\n1 waiting for the page"},
      {0, {{}, 2, {}}, u"2 whose answers from the portal are still due"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toolkit::CloseQuestionText(c.notSent, c.risk), c.asked);
  }
}

TEST(NotSentTexts, CopyAndCloseTakesEveryKeyAtRiskWholeInTheOrderTyped) {
  NotSentKeys list;
  list.Named({{kC, NotSentReason::Refused}}, 1, At(1));
  const toolkit::KeysAtRisk risk{{kB, U"12"}, 1, kA};
  const std::u16string a = toolkit::KeyText(kA), b = toolkit::KeyText(kB), c = toolkit::KeyText(kC);
  EXPECT_EQ(toolkit::CloseCopyText(list, risk), c + u"\n" + a + u"\n" + b + u"\n12\n");
  // An answer due whose key is not known adds no empty line.
  EXPECT_EQ(toolkit::CloseCopyText(list, {{}, 1, {}}, u"\r\n"), c + u"\r\n");
}

TEST(NotSentKeys, TheRunsDonationsKeepTheirScanTimeInOrderAndLeaveTheList) {
  NotSentKeys list;
  int changes = 0;
  list.changed = [&] { ++changes; };
  list.Named({{kA, NotSentReason::Unconfirmed}}, 1, At(5));
  list.Donated(kB, At(2));
  list.Donated(kA, At(3));
  EXPECT_TRUE(list.Empty()) << "a key that went through after all leaves the list";
  ASSERT_EQ(list.DonatedKeys().size(), 2u);
  EXPECT_EQ(list.DonatedKeys()[0].key, kB);
  EXPECT_EQ(list.DonatedKeys()[0].when, At(2));
  EXPECT_EQ(list.DonatedKeys()[1].key, kA);
  EXPECT_EQ(list.DonatedCopyText(), toolkit::KeyText(kB) + u"\n" + toolkit::KeyText(kA) + u"\n");
  EXPECT_EQ(changes, 3);
  // Clearing the list of keys not sent leaves the donations.
  list.Clear();
  EXPECT_EQ(list.DonatedKeys().size(), 2u);
}

TEST(KeyClock, TellsAKeysTimeOfDayFromTheLastKeyHeardAcrossTheClocksWrap) {
  toolkit::KeyClock clock;
  const Clock::time_point now = At(100);
  EXPECT_EQ(clock.TimeOf(5000, now), now) << "never heard: now";
  clock.Heard(10000, At(50));
  EXPECT_EQ(clock.TimeOf(7000, now), At(47));
  EXPECT_EQ(clock.TimeOf(0, now), now) << "a time not known: now";
  // Never later than now, whatever a late key says.
  EXPECT_EQ(clock.TimeOf(200000, now), now);
  // The clock wraps about every 49 days; a key typed just before the wrap is a moment ago.
  clock.Heard(1000, At(50));
  EXPECT_EQ(clock.TimeOf(0xFFFFFFFFu - 999u, now), At(48));
}

std::string Portuguese(const std::string& singular, const std::string& plural, unsigned long n) {
  if (singular == "{} donation") return n > 1 ? "{} doações" : "{} doação";
  return n == 1 ? singular : plural;
}

TEST(NotSentTexts, APluralCatalogueChoosesTheFormForTheNumber) {
  toolkit::SetPluralTranslator(Portuguese);
  EXPECT_EQ(toolkit::DonationsText(0), u"0 doa\u00e7\u00e3o");
  EXPECT_EQ(toolkit::DonationsText(2), u"2 doa\u00e7\u00f5es");
  toolkit::SetPluralTranslator(nullptr);
}

// The key path names keys whole to the list, and tells it which donations went through.
class FedList : public ::testing::Test,
                public toolkit::KeyLoop<std::string>,
                public toolkit::KeyPage {
 protected:
  using Keys = toolkit::KeyPath<std::string>;

  void SetUp() override {
    keys_.SetLoop(this);
    keys_.SetPage(this);
    keys_.LoadStarted();
    keys_.DocumentCommitted();
    keys_.PageScriptPresent();
    keys_.LoadFinished();
  }

  TimePoint Now() const override { return now_; }
  void Arm(std::optional<TimePoint>) override {}
  bool InModalLoop() const override { return false; }
  void Replay(std::string&) override {}
  void Notice(const std::u16string& text) override { notices_.push_back(text); }
  void Named(const std::vector<NamedKey>& keys, std::uint64_t naming) override {
    // The list hears of the keys before the notice that names them.
    namedBeforeNotice_.push_back(notices_.size());
    list_.Named(keys, naming, [](std::uint32_t typed) { return Typed(typed); });
  }
  void Donated(const std::u32string& key, std::uint32_t typed) override {
    list_.Donated(key, Typed(typed));
  }
  void Counted(int delta) override { list_.CountDonation(delta); }

  bool Announces() const override { return true; }
  bool SendsAhead() const override { return true; }
  void Run(const Keys::Steps&) override {}
  std::optional<Keys::Outcome> Focus(std::uint64_t, const Keys::Steps&) override {
    return std::nullopt;
  }
  void Recheck(std::uint64_t id, bool) override { keys_.ActionReturned(id); }

  // Types `text` ('\r' an Enter) into the page, a press and a release a key, 5 ms apart.
  void Type(const std::u32string& text) {
    for (char32_t c : text) {
      for (bool press : {true, false}) {
        KeyStroke stroke;
        stroke.press = press;
        stroke.code = static_cast<unsigned>(c);
        stroke.time = clock_ += 5;
        if (press) {
          stroke.enter = c == U'\r';
          stroke.text = c == U'\r' ? 0 : c;
        }
        const std::string name = std::to_string(static_cast<unsigned>(c)) + (press ? "" : "^");
        if (keys_.Hold(name, stroke, true)) continue;
        keys_.FilterBegins(std::make_pair(name, stroke), true, stroke.enter);
        if (stroke.enter) {
          keys_.StepCalled({settings::page::kDonateButtonName, 0, u"click"});
          keys_.StepCalled({settings::page::kAccessKeyFieldName, 0, u"focus"});
        }
        keys_.FilterEnds(true);
      }
    }
  }
  // The click posts the form; the answer page comes and its focus step finds the field or not.
  void Answer(std::uint64_t action, bool withField,
              toolkit::KeyPath<std::string>::Outcome click = {}) {
    keys_.NavigationRequested();
    keys_.LoadStarted();
    keys_.ActionReturned(action, click);
    keys_.DocumentCommitted();
    keys_.PageScriptPresent();
    keys_.ActionReturned(action + 1, {true, withField});
  }

  // The keys' clock as a time of day, as the platforms tell it.
  static NotSentKeys::Clock::time_point Typed(std::uint32_t typed) {
    return NotSentKeys::Clock::time_point{} + std::chrono::milliseconds(typed);
  }

  Keys::TimePoint now_{};
  std::uint32_t clock_ = 1000;
  std::vector<std::u16string> notices_;
  std::vector<std::size_t> namedBeforeNotice_;
  NotSentKeys list_;
  Keys keys_;
};

// The session expires in the middle of a batch: the donation answered by the sign-in page and
// the keys typed after it are listed whole; the donations before stay counted.
TEST_F(FedList, AnAnswerWithoutTheFieldListsItsKeyAndTheKeysAfterItWhole) {
  Type(kA + U"\r");
  Answer(1, true);
  Type(kB + U"\r" + kC + U"\r12");
  Answer(3, false);
  EXPECT_EQ(KeysOf(list_), (std::vector<std::u32string>{kB, kC, U"12"}));
  EXPECT_EQ(list_.Entries()[0].reason, NotSentReason::Unconfirmed);
  EXPECT_EQ(list_.Entries()[1].reason, NotSentReason::NotSent);
  // The stream goes on after it was named: the key being typed grows in its place.
  Type(U"34");
  EXPECT_EQ(KeysOf(list_), (std::vector<std::u32string>{kB, kC, U"1234"}));
  EXPECT_EQ(list_.Donations(), 1u) << "the unconfirmed donation is taken back";
  ASSERT_FALSE(namedBeforeNotice_.empty());
  EXPECT_EQ(namedBeforeNotice_[0], 0u);
  EXPECT_EQ(notices_.size(), 3u);
}

TEST_F(FedList, AKeySentAgainLeavesTheListOnceItsAnswerCameWithTheField) {
  Type(kA + U"\r" + kB + U"\r");
  Answer(1, false);
  ASSERT_EQ(KeysOf(list_), (std::vector<std::u32string>{kA, kB}));
  // A while later, past a scanner's gap: not the stream given up.
  clock_ += 1000;
  // Sent again: the first goes through, the second is answered without the field again.
  Type(kA + U"\r");
  Answer(3, true);
  EXPECT_EQ(KeysOf(list_), (std::vector<std::u32string>{kB}));
  Type(kB + U"\r");
  Answer(5, false);
  EXPECT_EQ(KeysOf(list_), (std::vector<std::u32string>{kB})) << "kept, not twice";
  EXPECT_EQ(list_.Donations(), 1u);
}

TEST_F(FedList, ARefusedKeyIsListedAndNotCountedAnEnterWithoutTheButtonIsNotCounted) {
  Type(kA + U"\r");
  Keys::Outcome refused;
  refused.refused = true;
  keys_.ActionReturned(1, refused);
  ASSERT_EQ(list_.Count(), 1u);
  EXPECT_EQ(list_.Entries()[0].key, kA);
  EXPECT_EQ(list_.Entries()[0].reason, NotSentReason::Refused);
  Type(kB + U"\r");
  keys_.ActionReturned(2, {false, true});
  EXPECT_EQ(list_.Donations(), 0u);
  Type(kC + U"\r");
  keys_.ActionReturned(3);
  EXPECT_EQ(list_.Donations(), 1u);
}

TEST_F(FedList, TheOperatorsNavigationListsTheHeldKeysWhole) {
  Type(kA + U"\r");
  keys_.NavigationRequested();
  keys_.LoadStarted();
  keys_.ActionReturned(1);
  Type(kB + U"\r7");
  keys_.OperatorNavigates();
  EXPECT_EQ(KeysOf(list_), (std::vector<std::u32string>{kA, kB, U"7"}));
  EXPECT_EQ(list_.Entries()[0].reason, NotSentReason::Unconfirmed);
  EXPECT_EQ(list_.Donations(), 0u);
}

// The list's time is when a key was scanned, its first character, not when it was given up;
// the run's donations carry theirs too.
TEST_F(FedList, EachKeyIsTimedByItsFirstCharacterDonationsToo) {
  Type(kA + U"\r");
  Answer(1, true);
  const std::uint32_t bTyped = clock_ + 5;
  Type(kB + U"\r");
  ASSERT_EQ(list_.DonatedKeys().size(), 1u);
  EXPECT_EQ(list_.DonatedKeys()[0].key, kA);
  EXPECT_EQ(list_.DonatedKeys()[0].when, Typed(1005));
  // Its answer lacks the field: named well after it was typed.
  clock_ += 3000;
  Answer(3, false);
  ASSERT_EQ(KeysOf(list_), (std::vector<std::u32string>{kB}));
  EXPECT_EQ(list_.Entries()[0].when, Typed(bTyped));
}

// What closing would lose while an answer is due: the keys waiting behind it, in order, and
// the key whose answer is due; nothing once the answer came.
TEST_F(FedList, AtRiskCountsTheScansWaitingAndTheAnswerDue) {
  EXPECT_EQ(keys_.AtRisk().waiting.size(), 0u);
  EXPECT_EQ(keys_.AtRisk().answersDue, 0u);
  Type(kA + U"\r");
  keys_.NavigationRequested();
  keys_.LoadStarted();
  keys_.ActionReturned(1);
  Type(kB + U"\r" + kC + U"\r12");
  const toolkit::KeysAtRisk risk = keys_.AtRisk();
  EXPECT_EQ(risk.waiting, (std::vector<std::u32string>{kB, kC, U"12"}));
  EXPECT_EQ(risk.answersDue, 1u);
  EXPECT_EQ(risk.due, kA);
  keys_.DocumentCommitted();
  keys_.PageScriptPresent();
  keys_.ActionReturned(2, {true, true});
  keys_.Drain();
  EXPECT_EQ(keys_.AtRisk().answersDue, 0u);
}

// A page that dies under a donation puts its key at risk: named as not confirmed, the same
// way as any other, and no longer counted.
TEST_F(FedList, APageLostUnderADonationListsItsKeyAsNotConfirmed) {
  Type(kA + U"\r");
  keys_.NavigationRequested();
  keys_.LoadStarted();
  keys_.ActionReturned(1);
  ASSERT_EQ(list_.Donations(), 1u);
  keys_.PageLost(true);
  EXPECT_EQ(KeysOf(list_), (std::vector<std::u32string>{kA}));
  EXPECT_EQ(list_.Entries()[0].reason, NotSentReason::Unconfirmed);
  EXPECT_EQ(list_.Donations(), 0u);
  ASSERT_FALSE(notices_.empty());
  EXPECT_NE(notices_.back().find(u"may not have been sent"), std::u16string::npos);
}

}  // namespace
