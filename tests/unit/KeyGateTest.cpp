// The key gate's rules: which keys wait, in what order they go on, and what lets them go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/KeyGate.h"
#include "toolkit/KeysGivenUp.h"

using toolkit::KeyStroke;

namespace {

using Gate = toolkit::KeyGate<std::string>;
using State = Gate::State;
using std::chrono::milliseconds;

const Gate::Clock::time_point t0{};

// A press of key `code` typed at `time` ms, named after the key so tests can follow it.
struct Typed {
  std::string name;
  KeyStroke stroke;
};

Typed Press(const std::string& name, std::uint32_t time, unsigned code = 10) {
  return {name, {true, code, time}};
}
Typed Release(const std::string& name, std::uint32_t time, unsigned code = 10) {
  return {name + "^", {false, code, time}};
}

// Offers keys to the gate; returns the names of those that went on at once.
std::vector<std::string> Offer(Gate& gate, const std::vector<Typed>& keys, bool forPage = true,
                               bool inDialog = false) {
  std::vector<std::string> passed;
  for (const Typed& key : keys) {
    if (auto now = gate.Offer(key.name, key.stroke, forPage, inDialog)) passed.push_back(*now);
  }
  return passed;
}

std::vector<std::string> Released(Gate& gate) {
  std::vector<std::string> out;
  while (auto key = gate.NextReleased()) out.push_back(*key);
  return out;
}

TEST(KeyGate, OpenGateLetsEveryKeyThrough) {
  Gate gate;
  EXPECT_EQ(Offer(gate, {Press("1", 0), Release("1", 1)}), (std::vector<std::string>{"1", "1^"}));
  EXPECT_FALSE(gate.Closed());
  EXPECT_FALSE(gate.Deadline());
}

TEST(KeyGate, KeysAfterAnEnterForThePageWaitUntilItsActionFinishesThenGoOnInOrder) {
  Gate gate;
  gate.EnterDelivered(1, 100, t0);
  EXPECT_EQ(gate.state(), State::AwaitingAction);
  EXPECT_EQ(Offer(gate, {Press("2", 102, 11), Release("2", 103, 11), Press("3", 104, 12)}),
            std::vector<std::string>{});
  EXPECT_EQ(gate.HeldCount(), 3u);
  EXPECT_EQ(Released(gate), std::vector<std::string>{}) << "nothing goes while the gate waits";

  gate.ActionFinished(7, false, t0);  // another action's report
  EXPECT_EQ(gate.state(), State::AwaitingAction);

  gate.ActionFinished(1, false, t0);
  EXPECT_EQ(gate.state(), State::Open);
  EXPECT_EQ(Released(gate), (std::vector<std::string>{"2", "2^", "3"}));
  EXPECT_FALSE(gate.Closed());
}

TEST(KeyGate, KeysForTheAddressBoxOrAButtonNeverWait) {
  Gate gate;
  gate.EnterDelivered(1, 100, t0);
  EXPECT_EQ(Offer(gate, {Press("a", 150)}, /*forPage=*/false), std::vector<std::string>{"a"});
  EXPECT_EQ(Offer(gate, {Press("5", 160)}, /*forPage=*/true), std::vector<std::string>{});
  EXPECT_EQ(gate.HeldCount(), 1u);
}

TEST(KeyGate, ReleasingStopsAtAnEnterThatClosesTheGateAgain) {
  Gate gate;
  gate.EnterDelivered(1, 0, t0);
  Offer(gate, {Press("4", 1), Press("Enter", 2, 36), Press("5", 3)});
  gate.ActionFinished(1, false, t0);
  auto first = gate.NextReleased();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "4");
  auto enter = gate.NextReleased();
  ASSERT_TRUE(enter);
  EXPECT_EQ(*enter, "Enter");
  gate.EnterDelivered(2, 2, t0);  // the released Enter went to the page
  EXPECT_FALSE(gate.NextReleased());
  // A key typed now still comes after the one already waiting.
  EXPECT_EQ(Offer(gate, {Press("6", 10)}), std::vector<std::string>{});
  gate.ActionFinished(2, false, t0);
  EXPECT_EQ(Released(gate), (std::vector<std::string>{"5", "6"}));
}

TEST(KeyGate, ANavigationOfTheTopDocumentIsWaitedForThenTheFocusStepOnTheNewPage) {
  Gate gate;
  gate.EnterDelivered(1, 0, t0);
  Offer(gate, {Press("7", 1)});
  gate.ActionFinished(1, /*navigating=*/true, t0);
  EXPECT_EQ(gate.state(), State::AwaitingLoad);
  EXPECT_FALSE(gate.NextReleased());

  EXPECT_TRUE(gate.DocumentArrived(/*pageScriptPresent=*/true, 2, t0));
  EXPECT_EQ(gate.state(), State::AwaitingFocus);
  EXPECT_FALSE(gate.NextReleased());
  gate.ActionFinished(1, false, t0);  // stale
  EXPECT_EQ(gate.state(), State::AwaitingFocus);
  gate.ActionFinished(2, false, t0);
  EXPECT_EQ(Released(gate), std::vector<std::string>{"7"});
}

TEST(KeyGate, ANewPageWithoutOurScriptReleasesTheKeysWhereverTheFocusIs) {
  Gate gate;
  gate.EnterDelivered(1, 0, t0);
  Offer(gate, {Press("8", 1)});
  gate.ActionFinished(1, true, t0);
  EXPECT_FALSE(gate.DocumentArrived(/*pageScriptPresent=*/false, 2, t0));
  EXPECT_EQ(Released(gate), std::vector<std::string>{"8"});
}

TEST(KeyGate, ADocumentThatNobodyWaitsForChangesNothing) {
  Gate gate;
  EXPECT_FALSE(gate.DocumentArrived(true, 1, t0));
  EXPECT_EQ(gate.state(), State::Open);
  gate.EnterDelivered(1, 0, t0);
  EXPECT_FALSE(gate.DocumentArrived(true, 2, t0)) << "a document that was not the action's";
  EXPECT_EQ(gate.state(), State::AwaitingAction);
}

TEST(KeyGate, APageThatRestartsHoldsTheKeysUntilItIsBack) {
  Gate gate;
  gate.PageRestarting(t0);
  EXPECT_EQ(Offer(gate, {Press("9", 1)}), std::vector<std::string>{});
  EXPECT_TRUE(gate.DocumentArrived(true, 5, t0));
  gate.ActionFinished(5, false, t0);
  EXPECT_EQ(Released(gate), std::vector<std::string>{"9"});
}

// The page's process dies: the keys handed to it since the last Enter go first into the page
// that comes next, then the keys held or typed since; an Enter it had not finished is not given
// again, and only then is its donation in doubt.
struct LostPage {
  const char* what;
  // What the gate went through before the process died.
  void (*before)(Gate&);
  std::vector<Typed> handed;
  std::vector<Typed> typedAfter;
  bool donationInDoubt;
  std::vector<std::string> reachesTheNewPage;
};

const LostPage kLostPages[] = {
    {"mid-key, the gate open",
     [](Gate&) {},
     {Press("3", 1, 11), Release("3", 2, 11), Press("5", 3, 12)},
     {Release("5", 4, 12), Press("0", 5, 13), Release("0", 6, 13)},
     false,
     {"3", "3^", "5", "5^", "0", "0^"}},
    {"the released Enter's release has no press to end",
     [](Gate&) {},
     {Release("Enter", 1, 36), Press("3", 2, 11), Release("3", 3, 11)},
     {Press("1", 4, 14)},
     false,
     {"3", "3^", "1"}},
    {"a key repeated before its release",
     [](Gate&) {},
     {Press("7", 1, 15), Press("7", 2, 15), Release("7", 3, 15)},
     {},
     false,
     {"7", "7", "7^"}},
    {"an Enter whose click had not returned",
     [](Gate& gate) { gate.EnterDelivered(1, 0, t0); },
     {},
     {Press("4", 5, 16)},
     true,
     {"4"}},
    {"an Enter whose answer had not arrived",
     [](Gate& gate) {
       gate.EnterDelivered(1, 0, t0);
       gate.ActionFinished(1, /*navigating=*/true, t0);
     },
     {},
     {Press("4", 5, 16)},
     true,
     {"4"}},
    {"an Enter whose answer arrived, the field not yet focused",
     [](Gate& gate) {
       gate.EnterDelivered(1, 0, t0);
       gate.ActionFinished(1, true, t0);
       gate.DocumentArrived(true, 2, t0);
     },
     {},
     {Press("4", 5, 16)},
     false,
     {"4"}},
    {"an Enter whose action finished",
     [](Gate& gate) {
       gate.EnterDelivered(1, 0, t0);
       gate.ActionFinished(1, false, t0);
     },
     {Press("2", 3, 17)},
     {},
     false,
     {"2"}},
    {"a second loss while the first page comes back",
     [](Gate& gate) {
       gate.EnterDelivered(1, 0, t0);
       gate.PageRestarting(t0);
     },
     {},
     {Press("6", 5, 18)},
     false,
     {"6"}},
};

TEST(KeyGate, APageLostMidKeyGetsItsKeysBackInOrderAndNoEnterTwice) {
  for (const LostPage& lost : kLostPages) {
    SCOPED_TRACE(lost.what);
    Gate gate;
    lost.before(gate);
    std::vector<std::pair<std::string, KeyStroke>> handed;
    for (const Typed& key : lost.handed) handed.emplace_back(key.name, key.stroke);
    EXPECT_EQ(gate.PageRestarting(t0, std::move(handed)), lost.donationInDoubt);
    EXPECT_EQ(gate.state(), State::AwaitingLoad);
    EXPECT_EQ(Offer(gate, lost.typedAfter), std::vector<std::string>{});
    EXPECT_FALSE(gate.NextReleased()) << "nothing goes before the new page is there";
    ASSERT_TRUE(gate.DocumentArrived(true, 9, t0));
    EXPECT_FALSE(gate.NextReleased()) << "nor before its field has the focus";
    gate.ActionFinished(9, false, t0);
    EXPECT_EQ(Released(gate), lost.reachesTheNewPage);
    EXPECT_FALSE(gate.Closed());
  }
}

TEST(KeyGate, KeysHandedToALostPageGoBeforeTheKeysAlreadyHeld) {
  Gate gate;
  gate.PageRestarting(t0);
  EXPECT_EQ(Offer(gate, {Press("8", 10, 20)}), std::vector<std::string>{});
  std::vector<std::pair<std::string, KeyStroke>> handed;
  handed.emplace_back("1", KeyStroke{true, 21, 1});
  EXPECT_FALSE(gate.PageRestarting(t0, std::move(handed)));
  // The release of the handed press waits behind it, even when typed for another target.
  EXPECT_EQ(Offer(gate, {Release("1", 11, 21)}, /*forPage=*/false), std::vector<std::string>{});
  ASSERT_TRUE(gate.DocumentArrived(true, 3, t0));
  gate.ActionFinished(3, false, t0);
  EXPECT_EQ(Released(gate), (std::vector<std::string>{"1", "8", "1^"}));
}

TEST(KeyGate, APageThatNeverFinishesReleasesTheKeysAfterTheBoundAndDropsNone) {
  Gate gate;
  gate.EnterDelivered(1, 0, t0);
  Offer(gate, {Press("1", 1), Press("2", 2)});
  ASSERT_TRUE(gate.Deadline());
  EXPECT_EQ(*gate.Deadline(), t0 + settings::keys::kBound);
  EXPECT_FALSE(gate.Expire(t0 + settings::keys::kBound - milliseconds(1)));
  EXPECT_FALSE(gate.NextReleased());
  // A dialog open at the bound postpones it.
  gate.Postpone(t0 + settings::keys::kBound);
  EXPECT_FALSE(gate.Expire(t0 + settings::keys::kBound + milliseconds(1)));
  EXPECT_TRUE(gate.Expire(t0 + 2 * settings::keys::kBound));
  EXPECT_EQ(Released(gate), (std::vector<std::string>{"1", "2"}));
  EXPECT_FALSE(gate.Expire(t0 + 3 * settings::keys::kBound)) << "an open gate has no bound";
  // The late report of that action changes nothing.
  gate.ActionFinished(1, true, t0);
  EXPECT_EQ(gate.state(), State::Open);
}

TEST(KeyGate, EachWaitingStateStartsItsOwnBound) {
  Gate gate;
  gate.EnterDelivered(1, 0, t0);
  gate.ActionFinished(1, true, t0 + milliseconds(500));
  EXPECT_EQ(*gate.Deadline(), t0 + milliseconds(500) + settings::keys::kBound);
  gate.DocumentArrived(true, 2, t0 + milliseconds(900));
  EXPECT_EQ(*gate.Deadline(), t0 + milliseconds(900) + settings::keys::kBound);
}

// A dialog the page opened after the Enter: the stream of keys that was running goes on waiting
// for the page; a key after a pause answers the dialog.
TEST(KeyGate, InADialogTheRunningStreamWaitsAndAKeyAfterAPauseAnswersTheDialog) {
  const auto gap = static_cast<std::uint32_t>(settings::keys::kScannerGap.count());
  const struct {
    const char* what;
    std::uint32_t after;  // ms since the previous key
    bool held;
  } cases[] = {
      {"next digit of the scan", 2, true},
      {"scanner key a little slower", gap - 1, true},
      {"key after a pause", gap, false},
      {"long after", 5000, false},
  };
  for (const auto& c : cases) {
    Gate gate;
    gate.EnterDelivered(1, 1000, t0);
    const auto passed = Offer(gate, {Press("k", 1000 + c.after)}, /*forPage=*/false,
                              /*inDialog=*/true);
    EXPECT_EQ(passed.empty(), c.held) << c.what;
  }

  // A stream keeps waiting as long as it runs, measured from key to key.
  Gate gate;
  gate.EnterDelivered(1, 1000, t0);
  EXPECT_EQ(Offer(gate,
                  {Press("1", 1002, 1), Release("1", 1003, 1), Press("2", 1090, 2),
                   Release("2", 1170, 2), Press("Enter", 1500, 36), Release("Enter", 1600, 36)},
                  false, true),
            (std::vector<std::string>{"Enter", "Enter^"}));
  EXPECT_EQ(gate.HeldCount(), 4u) << "a release follows its press, whatever the pause";
}

TEST(KeyGate, AReleaseWhosePressWentOnIsNotHeldInADialog) {
  Gate gate;
  gate.EnterDelivered(1, 0, t0);
  EXPECT_EQ(Offer(gate, {Press("Enter", 500, 36), Release("Enter", 900, 36)}, false, true),
            (std::vector<std::string>{"Enter", "Enter^"}));
}

// The new page came, but another replaced it before its field was focused (a redirect, a second
// navigation): the keys wait for the last one, and its focus step.
TEST(KeyGate, ADocumentReplacedBeforeItsFocusStepIsWaitedForAgain) {
  Gate gate;
  gate.EnterDelivered(1, 0, t0);
  Offer(gate, {Press("4", 1)});
  gate.ActionFinished(1, true, t0);
  ASSERT_TRUE(gate.DocumentArrived(true, 2, t0));
  gate.DocumentReplaced(t0 + milliseconds(100));
  EXPECT_EQ(gate.state(), State::AwaitingLoad);
  gate.ActionFinished(2, false, t0) /* the replaced document's late report */;
  EXPECT_FALSE(gate.NextReleased());
  ASSERT_TRUE(gate.DocumentArrived(true, 3, t0));
  gate.ActionFinished(3, false, t0);
  EXPECT_EQ(Released(gate), std::vector<std::string>{"4"});

  Gate open;
  open.DocumentReplaced(t0);
  EXPECT_EQ(open.state(), State::Open) << "a navigation nobody waits for";
}

// At the bound, a new document that is still arriving (committed, not yet parsed) is waited
// for, up to the longest arrival counted from the Enter; a page that has not even begun to
// answer, or an action that never finished, is not.
TEST(KeyGate, AtTheBoundADocumentStillArrivingIsWaitedForUpToTheLongestArrival) {
  const auto bound = settings::keys::kBound;
  const auto longest = settings::keys::kLongestArrival;
  {
    Gate gate;
    gate.EnterDelivered(1, 0, t0);
    Offer(gate, {Press("1", 1)});
    gate.ActionFinished(1, true, t0);
    EXPECT_FALSE(gate.Expire(t0 + bound, /*documentArriving=*/true));
    EXPECT_EQ(*gate.Deadline(), t0 + 2 * bound);
    EXPECT_FALSE(gate.Expire(t0 + 3 * bound, true));
    EXPECT_EQ(*gate.Deadline(), t0 + longest) << "never past the longest arrival";
    EXPECT_FALSE(gate.NextReleased());
    EXPECT_TRUE(gate.Expire(t0 + longest, true));
    EXPECT_EQ(Released(gate), std::vector<std::string>{"1"});
  }
  {
    Gate gate;
    gate.EnterDelivered(1, 0, t0);
    gate.ActionFinished(1, true, t0);
    ASSERT_TRUE(gate.DocumentArrived(true, 2, t0 + milliseconds(10)));
    EXPECT_FALSE(gate.Expire(t0 + milliseconds(10) + bound, true)) << "parsing, field waited for";
    EXPECT_TRUE(gate.Expire(t0 + milliseconds(10) + 2 * bound, false)) << "parsed, no field";
  }
  {
    Gate gate;
    gate.EnterDelivered(1, 0, t0);
    EXPECT_TRUE(gate.Expire(t0 + bound, true)) << "the click handler itself never returned";
  }
}

}  // namespace

namespace {

// What waits, typed as text: digits and letters, '\r' an Enter, '\t' a Tab; each a press and
// its release.
std::size_t ScansWaitingAfter(const std::string& text) {
  Gate gate;
  gate.EnterDelivered(1, 0, t0);
  std::uint32_t time = 10;
  for (char c : text) {
    KeyStroke press{true, static_cast<unsigned char>(c), time++};
    press.enter = c == '\r';
    press.text = c == '\r' ? 0 : static_cast<char32_t>(c);
    gate.Offer(std::string(1, c), press, true, false);
    gate.Offer(std::string(1, c) + "^", {false, static_cast<unsigned char>(c), time++}, true,
               false);
  }
  // The keys the close question would copy are as many as the count says.
  EXPECT_EQ(toolkit::TypedKeys(gate.HeldStrokes()).size(), gate.WaitingScans())
      << "after \"" << text << "\"";
  return gate.WaitingScans();
}

}  // namespace

// The count the operator reads is of access keys, not of key events.
TEST(KeyGate, CountsTheAccessKeysWaitingNotTheKeyEvents) {
  struct Case {
    const char* text;
    std::size_t scans;
  };
  const Case cases[] = {
      {"", 0},       {"\r", 0},       {"\t\r", 0},           {"1234", 1},
      {"1234\r", 1}, {"1234\r56", 2}, {"1234\r\r5678\r", 2}, {"12\t34\r", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScansWaitingAfter(c.text), c.scans) << "after \"" << c.text << "\"";
  }
}
