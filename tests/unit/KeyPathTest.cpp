// The key path driven through sequences of events as both platforms report them: the engine's
// reports in any order, stale ones, documents replacing each other, dialogs, the operator's own
// navigation, the bound. No window, no engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "toolkit/KeyPath.h"

namespace {

using Keys = toolkit::KeyPath<std::string>;
using State = Keys::State;
using Strings = std::vector<std::string>;
using std::chrono::milliseconds;
using toolkit::ElementStep;
using toolkit::KeyStroke;

const ElementStep kClick{u"btnDoarDocumento", 0, u"click"};
const ElementStep kFocus{u"chaveAcesso", 0, u"focus"};

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '~';
  return out;
}

// A window with its loop, its page and a journal: keys that went on (and to what), the page
// calls, the notices. `synchronous`: the platform runs the donation's steps inside the filter
// (Windows); otherwise they are sent ahead of the Enter and the page reports (Linux).
class Rig : public Keys::Loop, public toolkit::KeyPage {
 public:
  // `started`: a page is there already.
  explicit Rig(bool synchronous = false, bool started = true) : synchronous_(synchronous) {
    keys.SetLoop(this);
    keys.SetPage(this);
    if (!synchronous && started) {
      // A page is there and its script has said hello.
      keys.LoadStarted();
      keys.DocumentCommitted();
      keys.PageScriptPresent();
      keys.LoadFinished();
    }
  }

  // The loop.
  Keys::TimePoint Now() const override { return now; }
  void Arm(std::optional<Keys::TimePoint> at) override { armed = at; }
  bool InModalLoop() const override { return modal; }
  void Replay(std::string& key) override { Deliver(key, /*forPage=*/true); }
  void Notice(const std::u16string& text) override { notices.push_back(Narrow(text)); }
  void Named(const std::vector<toolkit::NamedKey>& keys, std::uint64_t) override {
    for (const auto& key : keys) listed[std::string(key.key.begin(), key.key.end())] = key.reason;
  }
  void Donated(const std::u32string& key, std::uint32_t) override {
    listed.erase(std::string(key.begin(), key.end()));
  }
  void Counted(int delta) override { counted += delta; }
  bool PassesDialogKeys() const override { return true; }
  void Pass(std::string& key) override { went.push_back("dialog:" + key); }
  bool InputQueued() const override { return inputQueued; }

  // The page: the steps run inside the filter (`synchronous`), or they are sent ahead of the
  // Enter and the page reports.
  bool Announces() const override { return !synchronous_; }
  bool SendsAhead() const override { return !synchronous_; }
  void SendAhead(std::uint64_t id, const Keys::Steps& steps, const std::u32string& scan,
                 bool operatorsPage, const std::u32string& typed) override {
    typedAhead.push_back(std::string(typed.begin(), typed.end()));
    ownPage.push_back(operatorsPage);
    Called("expect", id, steps);
    if (!scan.empty()) scans.push_back(std::string(scan.begin(), scan.end()));
  }
  void Run(const Keys::Steps& steps) override { Called("run", 0, steps); }
  std::optional<Keys::Outcome> Focus(std::uint64_t id, const Keys::Steps& steps) override {
    Called("settle", id, steps);
    if (synchronous_) return Keys::Outcome{true, fieldThere};
    return std::nullopt;
  }
  std::optional<Keys::Outcome> Arrive(std::uint64_t id, const Keys::Steps& steps) override {
    if (synchronous_) return Focus(id, {});
    Called("arrive", id, steps);
    return std::nullopt;
  }
  void Confirm(std::uint64_t id) override { Called("ping", id, {}); }
  void Recheck(std::uint64_t id, bool late) override {
    Called(late ? "later" : "again", id, {});
    // A page with no request left answers at once; tests of requests answer themselves.
    if (answersAgain) keys.ActionReturned(id);
  }

  // Types keys: digits, '\r' for Enter; each a press and a release. `forPage` when the page has
  // the keyboard focus; `navigates` when the Enter's click starts a load of the top document.
  void Type(const std::string& text, bool forPage = true, bool navigates = false) {
    for (char c : text) {
      const std::string name(1, c == '\r' ? 'E' : c);
      Offer(name, Stroke(c, true), forPage, navigates);
      Offer(name + "^", Stroke(c, false), forPage, navigates);
    }
  }

  // An Enter held down: its presses repeat, one release at the end.
  void HoldEnter(int repeats) {
    for (int i = 0; i < repeats; ++i) Offer("E", Stroke('\r', true), true, false);
    Offer("E^", Stroke('\r', false), true, false);
  }

  // The clicks made: sent ahead of an Enter or run at once (the page's steps), or made inside
  // the filter.
  int Clicks() const {
    int clicks = clicksMade;
    for (const auto& call : calls) {
      if (call.find(" click") != std::string::npos) ++clicks;
    }
    return clicks;
  }

  void Offer(const std::string& name, const KeyStroke& stroke, bool forPage, bool navigates) {
    strokes_[name] = stroke;
    navigates_ = navigates;
    if (keys.Hold(name, stroke, forPage)) return;
    if (modal) {
      // A dialog's own loop takes the key; the filter never sees it.
      went.push_back("dialog:" + name);
    } else {
      Deliver(name, forPage);
    }
  }

  Keys::TimePoint now{};
  std::optional<Keys::TimePoint> armed;
  bool modal = false;
  // The synchronous page's document has the access-key field, and the donate button.
  bool fieldThere = true;
  bool buttonThere = true;
  // Input waits in the loop's queue.
  bool inputQueued = false;
  // The page reports a click again as soon as it is asked.
  bool answersAgain = true;
  // Where keys go when they are not for the page.
  Strings went;
  Strings calls;
  Strings notices;
  // The access keys sent ahead as a scanner's.
  Strings scans;
  // For each Enter the filter saw: whether its donation took it from the page.
  std::vector<bool> enterTaken;
  // The donations counted, and the clicks a platform running steps inside the filter made.
  int counted = 0;
  int clicksMade = 0;
  // For each Enter sent ahead: the characters typed since the last donation.
  Strings typedAhead;
  // For each Enter sent ahead: whether the page was the operator's own.
  std::vector<bool> ownPage;
  // The list of keys not sent, each with its reason.
  std::map<std::string, toolkit::NotSentReason> listed;
  Keys keys;

  // The click posts a form: the engine starts loading the answer, then the page reports.
  void PostsForm(std::uint64_t action) {
    keys.NavigationRequested();
    keys.LoadStarted();
    keys.ActionReturned(action);
  }
  // The answer page comes with our script and answers the focus step numbered `focus`.
  void AnswerPage(std::uint64_t focus, Keys::Outcome outcome = {}) {
    keys.DocumentCommitted();
    keys.PageScriptPresent();
    keys.ActionReturned(focus, outcome);
  }

  // The id of the last call to the page.
  std::uint64_t LastCallId() const {
    if (calls.empty()) return 0;
    const std::string& last = calls.back();
    const auto space = last.find(' ');
    return std::stoull(last.substr(space + 1));
  }

  // The presses that reached the page, in order.
  Strings Presses() const {
    Strings out;
    for (const auto& key : went) {
      if (key.find('^') == std::string::npos && key.rfind("page:", 0) == 0) out.push_back(key);
    }
    return out;
  }
  // The operator stops typing for a while.
  void Pause(milliseconds by) {
    clock_ += static_cast<std::uint32_t>(by.count());
    Elapse(by);
  }
  // The timer goes off once, when its time has come.
  void Elapse(milliseconds by) {
    now += by;
    if (armed && now >= *armed) Fire();
  }
  void RunOutTheBound() {
    for (int i = 0; i < 100 && armed; ++i) {
      now = *armed;
      Fire();
    }
  }
  void Fire() {
    armed.reset();
    keys.BoundReached();
  }
  // What holds after any event.
  void CheckInvariants(const std::string& after) const {
    const auto& gate = keys.gate();
    if (!modal && gate.state() == State::Open) {
      EXPECT_EQ(gate.HeldCount(), 0u) << "an open gate drains, after " << after;
    }
    auto due = gate.Deadline();
    const auto tellApart = keys.TellingApartUntil();
    if (tellApart && (!due || *tellApart < *due)) due = tellApart;
    EXPECT_EQ(armed, due) << "the timer follows the gate and the key in a dialog, after " << after;
    if (gate.state() != State::Open) {
      EXPECT_TRUE(armed.has_value()) << "a waiting gate has its bound, after " << after;
    }
  }

 private:
  KeyStroke Stroke(char c, bool press) {
    KeyStroke stroke;
    stroke.press = press;
    stroke.code = static_cast<unsigned char>(c);
    stroke.time = clock_ += 5;
    if (press) {
      stroke.enter = c == '\r';
      stroke.text = c == '\r' ? 0 : static_cast<char32_t>(c);
    }
    return stroke;
  }

  void Deliver(const std::string& key, bool forPage) {
    went.push_back(std::string(forPage ? "page:" : "box:") + key);
    const bool enter = key == "E";
    std::optional<std::pair<std::string, KeyStroke>> copy;
    if (forPage) copy.emplace(key, strokes_[key]);
    keys.FilterBegins(std::move(copy), forPage, enter);
    if (enter) {
      // The filter's donation: the click, then the focus. Where the steps run inside the
      // filter, a click that finds no button is never made.
      if (buttonThere || !synchronous_) {
        const bool made = keys.MayCall(kClick);
        if (made && synchronous_) ++clicksMade;
        if (!keys.StepCalled(kClick) && made && navigates_) keys.LoadStarted();
      }
      keys.StepCalled(kFocus);
    }
    keys.FilterEnds(true);
    if (enter) enterTaken.push_back(keys.EnterTaken());
  }

  void Called(const char* what, std::uint64_t id, const Keys::Steps& steps) {
    std::string entry = std::string(what) + " " + std::to_string(id);
    for (const auto& step : steps) entry += " " + Narrow(step.member);
    calls.push_back(entry);
  }

  bool synchronous_;
  bool navigates_ = false;
  std::uint32_t clock_ = 1000;
  std::map<std::string, KeyStroke> strokes_;
};

TEST(KeyPath, AnEnterOnAQuietPageHoldsTheNextKeysUntilItsActionReturns) {
  Rig rig;
  rig.Type("1\r23");
  EXPECT_EQ(rig.calls, (Strings{"expect 1 click focus"}));
  EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:E"}));
  rig.keys.ActionReturned(7);
  EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:E"})) << "another action's report";
  rig.keys.ActionReturned(1);
  EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:E", "page:2", "page:3"}));
  rig.CheckInvariants("the action returned");
  EXPECT_FALSE(rig.armed);
}

// A donation that posts the form, with the engine's reports in each order they can come.
TEST(KeyPath, APostedFormIsWaitedForInEveryOrderOfTheEnginesReports) {
  struct Case {
    const char* name;
    std::vector<std::function<void(Keys&)>> events;
  };
  auto requested = [](Keys& k) { k.NavigationRequested(); };
  auto started = [](Keys& k) { k.LoadStarted(); };
  auto returned = [](Keys& k) { k.ActionReturned(1); };
  auto committed = [](Keys& k) { k.DocumentCommitted(); };
  auto hello = [](Keys& k) { k.PageScriptPresent(); };
  auto parsed = [](Keys& k) { k.DocumentParsed(); };
  auto finished = [](Keys& k) { k.LoadFinished(); };
  // The page's answer to "ping", once the engine has answered the navigation.
  auto pong = [](Keys& k) { k.ConfirmAnswered(1, false); };
  auto leaving = [](Keys& k) { k.ConfirmAnswered(1, true); };
  const Case cases[] = {
      {"report, then the load", {requested, returned, started, pong, committed, hello, parsed}},
      {"the page knows it is leaving before the load starts",
       {requested, returned, leaving, started, committed, hello, finished}},
      {"the load started before the report", {requested, started, returned, committed, hello}},
      {"the old page's slow load ends first",
       {finished, requested, started, returned, committed, hello}},
      {"the new page before the old page's report",
       {requested, started, committed, hello, returned}},
      {"the old page never reports", {requested, started, committed, hello}},
      {"parsed before its script's hello",
       {requested, started, returned, committed, parsed, hello}},
      {"a document without our script, waited for until loaded",
       {requested, started, returned, committed, parsed, finished}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Type("1\r23");
    for (const auto& event : c.events) {
      event(rig.keys);
      rig.CheckInvariants(c.name);
    }
    EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:E"})) << "nothing before the focus step";
    if (std::string(c.name).find("without our script") != std::string::npos) {
      // A donation's keys were typed for the access-key field, which such a page has not;
      // nor can such an answer say that the donation got there.
      EXPECT_EQ(rig.notices,
                (Strings{"Access keys not sent (1): 23. Not confirmed by the portal: 1"}));
      EXPECT_FALSE(rig.keys.gate().Closed());
      continue;
    }
    ASSERT_FALSE(rig.calls.empty());
    EXPECT_EQ(rig.calls.back(), "settle 2 focus");
    rig.keys.ActionReturned(2);
    EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:E", "page:2", "page:3"}));
    rig.CheckInvariants("the focus step returned");
  }
}

TEST(KeyPath, StaleReportsOfEarlierActionsChangeNothing) {
  Rig rig;
  rig.Type("\r");
  rig.keys.ActionReturned(1);
  rig.Type("4\r5");
  // The second Enter's action is 2; its page navigates.
  rig.keys.NavigationRequested();
  rig.keys.ActionReturned(1);
  rig.keys.ConfirmAnswered(1, true);
  rig.keys.ActionReturned(2);
  ASSERT_EQ(rig.calls.back(), "ping 2");
  rig.keys.ConfirmAnswered(1, true);
  EXPECT_EQ(rig.keys.gate().state(), State::AwaitingAction);
  rig.keys.ConfirmAnswered(2, false);
  EXPECT_EQ(rig.Presses(), (Strings{"page:E", "page:4", "page:E", "page:5"}));
  rig.CheckInvariants("the ping's answer");
}

// The answer page replaces itself by script once parsed: the focus step's report says the page
// is leaving, or the next document comes first.
TEST(KeyPath, KeysHeldAcrossAScriptRedirectOfTheAnswerPageReachTheNextPage) {
  for (bool commitFirst : {false, true}) {
    SCOPED_TRACE(commitFirst ? "the next page commits before the focus step reports"
                             : "the focus step reports first");
    Rig rig;
    rig.Type("\r");
    rig.keys.LoadStarted();
    rig.keys.ActionReturned(1);
    rig.keys.DocumentCommitted();
    rig.keys.PageScriptPresent();
    ASSERT_EQ(rig.calls.back(), "settle 2 focus");
    rig.Type("678");
    // The answer page asks to leave as it is parsed.
    rig.keys.NavigationRequested();
    if (commitFirst) {
      rig.keys.LoadStarted();
      rig.keys.DocumentCommitted();
      rig.keys.ActionReturned(2);
    } else {
      rig.keys.ActionReturned(2);
      ASSERT_EQ(rig.calls.back(), "ping 2");
      rig.keys.ConfirmAnswered(2, /*unloading=*/true);
      rig.CheckInvariants("the page said it is leaving");
      EXPECT_NE(rig.keys.gate().state(), State::Open) << "keys wait for the next page";
      rig.keys.LoadStarted();
      rig.keys.DocumentCommitted();
    }
    EXPECT_EQ(rig.Presses(), (Strings{"page:E"}));
    rig.keys.PageScriptPresent();
    ASSERT_EQ(rig.calls.back(), "settle 3 focus");
    rig.keys.ActionReturned(3);
    EXPECT_EQ(rig.Presses(), (Strings{"page:E", "page:6", "page:7", "page:8"}));
    rig.CheckInvariants("the next page's focus step");
  }
}

TEST(KeyPath, NothingIsLetGoInsideAModalLoopTheKeysGoWhenItCloses) {
  Rig rig;
  rig.Type("\r9");
  rig.modal = true;
  rig.keys.ActionReturned(1);
  EXPECT_EQ(rig.Presses(), (Strings{"page:E"}));
  EXPECT_EQ(rig.keys.gate().state(), State::Open);
  rig.keys.BoundReached();
  EXPECT_EQ(rig.Presses(), (Strings{"page:E"}));
  rig.modal = false;
  rig.keys.Drain();
  EXPECT_EQ(rig.Presses(), (Strings{"page:E", "page:9"}));
  rig.CheckInvariants("the dialog closed");
}

// A notice is up, and the operator scans the next receipt a second later without looking up.
TEST(KeyPath, AScanStartedUnderANoticeIsKeptForThePageAndDonatedOnceItCloses) {
  Rig rig;
  rig.modal = true;
  rig.Pause(milliseconds(1000));
  rig.Type("12\r", /*forPage=*/false);
  EXPECT_EQ(rig.went, Strings{}) << "nothing of the scan reaches the notice";
  EXPECT_EQ(rig.keys.gate().HeldCount(), 6u);
  rig.CheckInvariants("the scan");
  // The person looks up and closes the notice with Enter: at once, it is no character.
  rig.Pause(milliseconds(700));
  rig.Type("\r", /*forPage=*/false);
  EXPECT_EQ(rig.went, (Strings{"dialog:E", "dialog:E^"}));
  rig.modal = false;
  rig.keys.Drain();
  EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:2", "page:E"}));
  rig.CheckInvariants("the notice closed");
}

// The person answers a dialog with a character (a prompt, a button's letter): it waits for the
// next press, up to a scanner's gap, then goes to the dialog with its release, in order; the
// person's typing after it goes at once.
TEST(KeyPath, APersonsKeyInADialogGoesToItOnceNoScanFollows) {
  Rig rig;
  rig.modal = true;
  rig.Pause(milliseconds(1000));
  rig.Type("y", /*forPage=*/false);
  EXPECT_EQ(rig.went, Strings{});
  ASSERT_TRUE(rig.keys.TellingApartUntil().has_value());
  EXPECT_EQ(*rig.keys.TellingApartUntil(), rig.now + milliseconds(100));
  rig.CheckInvariants("the key told apart");
  rig.Elapse(milliseconds(100));
  EXPECT_EQ(rig.went, (Strings{"dialog:y", "dialog:y^"}));
  rig.Type("es", /*forPage=*/false);
  EXPECT_EQ(rig.went,
            (Strings{"dialog:y", "dialog:y^", "dialog:e", "dialog:e^", "dialog:s", "dialog:s^"}));
  EXPECT_EQ(rig.keys.gate().HeldCount(), 0u);
  rig.CheckInvariants("the person's typing");
  // Closed before the next key is told apart: that key goes the dialog's road, to nothing.
  rig.Pause(milliseconds(1000));
  rig.Type("n", false);
  rig.modal = false;
  rig.keys.Drain();
  EXPECT_EQ(rig.went.back(), "dialog:n^");
  EXPECT_EQ(rig.Presses(), Strings{});
  rig.CheckInvariants("the dialog closed");
}

TEST(KeyPath, TheOperatorsNavigationGivesUpTheHeldKeysAndNamesTheAccessKeysNotSent) {
  Rig rig;
  rig.Type("\r");
  rig.keys.LoadStarted();
  rig.keys.ActionReturned(1);
  rig.Type("35200000000000000000000000000000000000123456\r");
  rig.Type("4100000000000000000000000000000000000000654321\r");
  rig.Type("77");
  ASSERT_TRUE(rig.armed);
  rig.keys.OperatorNavigates();
  rig.CheckInvariants("the operator's navigation");
  EXPECT_EQ(rig.notices, (Strings{"Access keys not sent (3): ~123456, ~654321, 77"}));
  // The operator's page arrives: none of the old keys is typed into it, and it keeps its own
  // focus, or the access-key field when it put none in a text field.
  const auto calls = rig.calls.size();
  rig.keys.LoadStarted();
  rig.keys.DocumentCommitted();
  rig.keys.PageScriptPresent();
  rig.keys.ActionReturned(1);
  rig.keys.LoadFinished();
  ASSERT_EQ(rig.calls.size(), calls + 1);
  EXPECT_EQ(rig.calls.back(), "arrive " + std::to_string(rig.LastCallId()) + " focus");
  rig.keys.ActionReturned(rig.LastCallId());
  EXPECT_EQ(rig.Presses(), (Strings{"page:E"}));
  EXPECT_EQ(rig.keys.gate().state(), State::Open);
  // Nothing held, nothing said.
  rig.keys.OperatorNavigates();
  EXPECT_EQ(rig.notices.size(), 1u);
}

// After the operator opens a page (the address box, "...", back, forward), keys typed for the
// page wait for it and go where its own focus is; keys for the address box go there at once.
TEST(KeyPath, KeysTypedAfterTheOperatorOpensAPageWaitForItOrAreNamed) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> then;
    Strings presses;
    Strings notices;
  };
  auto arrives = [](Rig& rig) {
    rig.keys.LoadStarted();
    rig.keys.DocumentCommitted();
    rig.keys.PageScriptPresent();
    ASSERT_FALSE(rig.calls.empty());
    EXPECT_EQ(rig.calls.back(), "arrive 3 focus") << "the page's own focus first";
    rig.keys.ActionReturned(3);
  };
  const Case cases[] = {
      {"the page comes", arrives, {"page:1", "page:2", "page:E"}, {}},
      {"it ends without a document (a download)",
       [](Rig& rig) {
         rig.keys.LoadStarted();
         rig.keys.LoadEndedWithoutDocument();
       },
       {"page:1", "page:2", "page:E"},
       {}},
      {"the step is refused before it starts (a posted form not sent again)",
       [](Rig& rig) { rig.keys.LoadEndedWithoutDocument(); },
       {"page:1", "page:2", "page:E"},
       {}},
      {"nothing comes within the bound",
       [](Rig& rig) { rig.RunOutTheBound(); },
       {},
       {"Access keys not sent (1): 12"}},
      {"it is still coming at the bound, and comes",
       [&arrives](Rig& rig) {
         rig.keys.LoadStarted();
         rig.Elapse(milliseconds(9000));
         EXPECT_TRUE(rig.notices.empty());
         arrives(rig);
       },
       {"page:1", "page:2", "page:E"},
       {}},
      {"it never comes",
       [](Rig& rig) {
         rig.keys.LoadStarted();
         rig.RunOutTheBound();
       },
       {},
       {"Access keys not sent (1): 12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Type("9\r");
    rig.keys.ActionReturned(1);
    rig.keys.OperatorNavigates();
    rig.Type("ab", /*forPage=*/false);
    rig.Type("12\r");
    rig.CheckInvariants("keys typed for the page being opened");
    c.then(rig);
    rig.CheckInvariants(c.name);
    Strings presses = rig.Presses();
    presses.erase(presses.begin(), presses.begin() + 2);
    EXPECT_EQ(presses, c.presses);
    EXPECT_EQ(rig.notices, c.notices);
    EXPECT_EQ(std::count(rig.went.begin(), rig.went.end(), "box:a"), 1);
  }
}

// At start-up, keys typed for the page wait for the first page; the program's own first load
// keeps them.
TEST(KeyPath, KeysTypedAtStartUpWaitForTheFirstPage) {
  Rig rig(/*synchronous=*/false, /*started=*/false);
  rig.keys.AwaitFirstPage();
  rig.Type("12\r");
  rig.Elapse(milliseconds(1000));
  rig.keys.ProgramNavigates();
  rig.Type("3");
  rig.Elapse(milliseconds(7500));
  EXPECT_TRUE(rig.notices.empty()) << "the bound counts from the program's load";
  rig.keys.LoadStarted();
  rig.keys.DocumentCommitted();
  rig.keys.PageScriptPresent();
  EXPECT_EQ(rig.Presses(), Strings{});
  rig.keys.ActionReturned(rig.LastCallId());
  EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:2", "page:E"}));
  // The Enter among them donates as any other.
  EXPECT_EQ(rig.calls.back(), "expect " + std::to_string(rig.LastCallId()) + " click focus");
  rig.keys.ActionReturned(rig.LastCallId());
  EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:2", "page:E", "page:3"}));
  rig.CheckInvariants("the first page came");

  Rig late(/*synchronous=*/false, /*started=*/false);
  late.keys.AwaitFirstPage();
  late.Type("45");
  late.RunOutTheBound();
  EXPECT_EQ(late.notices, (Strings{"Access keys not sent (1): 45"}));
  EXPECT_EQ(late.Presses(), Strings{});
}

// A scanner set to end each key with Enter and Tab: the Tab is dropped, press and release; a
// person's Tab after a pause moves on as usual.
TEST(KeyPath, AScannersTabAfterItsEnterIsDroppedAPersonsIsNot) {
  Rig rig;
  rig.Type("12\r\t");
  rig.keys.ActionReturned(1);
  rig.Type("34\r\t");
  rig.keys.ActionReturned(2);
  EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:2", "page:E", "page:3", "page:4", "page:E"}));
  EXPECT_EQ(std::count(rig.went.begin(), rig.went.end(), "page:\t^"), 0) << "nor its release";
  rig.CheckInvariants("the suffixes");
  rig.Type("5\r");
  rig.keys.ActionReturned(3);
  rig.Pause(milliseconds(400));
  rig.Type("\t");
  EXPECT_EQ(rig.Presses().back(), "page:\t");
  // An Enter typed alone, then a Tab at once: no scan came before it.
  Rig person;
  person.Pause(milliseconds(400));
  person.Type("\r\t");
  person.keys.ActionReturned(1);
  EXPECT_EQ(person.Presses().back(), "page:\t");
}

// The access key a scanner typed goes ahead of its Enter, so that a page without the donate
// button sets it aside; a key the page set aside is named and nothing waits for it.
TEST(KeyPath, AScanIsSentAheadAndOneThePageSetAsideIsNamed) {
  const std::string key = "35200000000000000000000000000000000000123456";
  Rig rig;
  rig.Type(key + "\r");
  ASSERT_EQ(rig.scans, Strings{key});
  rig.Type("9");
  rig.keys.ActionReturned(1, {false, true, false, /*setAside=*/true});
  EXPECT_EQ(rig.notices, (Strings{"Access keys not sent (1): ~123456"}));
  EXPECT_EQ(rig.Presses().back(), "page:9") << "the keys after it go on";
  rig.CheckInvariants("the scan was set aside");

  // Where the steps run inside the filter (Windows), a scan's Enter whose click found no
  // button, on a page a donation led to, is taken: it would post a sign-in form.
  Rig synchronous(/*synchronous=*/true);
  synchronous.Type("7\r", true, /*navigates=*/true);
  synchronous.keys.DocumentCommitted();
  synchronous.keys.DocumentParsed();
  synchronous.buttonThere = false;
  synchronous.enterTaken.clear();
  synchronous.Type(key + "\r");
  EXPECT_EQ(synchronous.enterTaken, std::vector<bool>{true});
  EXPECT_EQ(synchronous.notices, (Strings{"Access keys not sent (1): ~123456"}));
  synchronous.Type("12\r");
  EXPECT_EQ(synchronous.enterTaken, (std::vector<bool>{true, false})) << "a person's Enter";

  struct NotAScan {
    const char* name;
    std::string typed;
    milliseconds pause;
  };
  const NotAScan people[] = {
      {"too short for an access key", "1234567890\r", milliseconds(0)},
      {"letters: a password", "abcdefghij0123456789xyz\r", milliseconds(0)},
      {"a person's pause before the Enter", key, milliseconds(300)},
  };
  for (const NotAScan& c : people) {
    SCOPED_TRACE(c.name);
    Rig typed;
    typed.Type(c.typed);
    if (c.pause.count() > 0) {
      typed.Pause(c.pause);
      typed.Type("\r");
    }
    EXPECT_EQ(typed.scans, Strings{});
  }
}

// At the bound, the page is asked to focus its access-key field: the keys go there once it
// says it has, or nowhere.
TEST(KeyPath, AtTheBoundTheKeysGoIntoTheAccessKeyFieldOrNowhere) {
  struct Case {
    const char* name;
    // The page's answer to the focus step: none, focused, or not.
    std::optional<bool> focused;
    Strings presses;
    Strings notices;
  };
  const std::string late =
      "The page did not answer in time; the keys typed meanwhile went on to it.";
  const Case cases[] = {
      {"the field took the focus", true, {"page:0", "page:E", "page:1", "page:2"}, {late}},
      {"no field", false, {"page:0", "page:E"}, {"Access keys not sent (1): 12"}},
      {"no answer", std::nullopt, {"page:0", "page:E"}, {"Access keys not sent (1): 12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Type("0\r12");
    rig.modal = true;
    rig.Elapse(settings::keys::kBound);
    EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E"}))
        << "the person at the screen answers the dialog";
    rig.CheckInvariants("the bound inside a dialog");
    rig.modal = false;
    rig.Elapse(settings::keys::kBound);
    EXPECT_EQ(rig.calls.back(), "settle 2 focus");
    EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E"}));
    rig.CheckInvariants("the bound");
    if (c.focused) {
      rig.keys.ActionReturned(2, {true, *c.focused});
    } else {
      rig.Elapse(settings::keys::kFocusAnswer);
    }
    EXPECT_EQ(rig.Presses(), c.presses);
    EXPECT_EQ(rig.notices, c.notices);
    rig.CheckInvariants("the page's answer");
    EXPECT_FALSE(rig.keys.gate().Closed());
  }
}

TEST(KeyPath, ADonationsKeysGoIntoTheNewPagesAccessKeyFieldOrNowhere) {
  struct Case {
    const char* name;
    // The Enter's click found the donate button; the new page's focus step found its field.
    bool clicked, focused;
    Strings presses;
    Strings notices;
  };
  const Case cases[] = {
      {"a donation, answered by a page with the field",
       true,
       true,
       {"page:0", "page:E", "page:4", "page:5", "page:E", "page:6", "page:7"},
       {}},
      {"a donation, answered by a sign-in page",
       true,
       false,
       {"page:0", "page:E"},
       {"Access keys not sent (2): 45, 6. Not confirmed by the portal: 0",
        "Access keys not sent (2): 45, 67. Not confirmed by the portal: 0"}},
      {"an Enter on a page without the donation: keys follow the page's focus",
       false,
       false,
       {"page:0", "page:E", "page:4", "page:5", "page:E", "page:6", "page:7"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Type("0\r");
    rig.keys.NavigationRequested();
    rig.keys.LoadStarted();
    rig.keys.ActionReturned(1, {c.clicked, false});
    rig.Type("45\r6");
    rig.keys.DocumentCommitted();
    rig.keys.PageScriptPresent();
    ASSERT_EQ(rig.calls.back(), "settle 2 focus");
    rig.keys.ActionReturned(2, {true, c.focused});
    // The held Enter's own donation on the new page, when there is one.
    if (rig.keys.gate().Closed()) rig.keys.ActionReturned(3);
    // The scan goes on: a key of the same stream given up is named with it.
    rig.Type("7");
    EXPECT_EQ(rig.Presses(), c.presses);
    EXPECT_EQ(rig.notices, c.notices);
    rig.CheckInvariants(c.name);
  }
}

// A click that posts the key by a request and reacts to the answer: the keys wait for it.
TEST(KeyPath, RequestsTheClickSentAreWaitedForUntilThePageHasRunItsAnswer) {
  Rig rig;
  rig.answersAgain = false;
  rig.Type("0\r7");
  // A poll of the page's own, before the click's request.
  rig.keys.RequestStarted(90, /*sends=*/false);
  rig.keys.RequestStarted(91, /*sends=*/true);
  rig.keys.ActionReturned(1);
  EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E"}));
  rig.keys.RequestEnded(90);
  EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E"})) << "not the click's";
  rig.keys.RequestEnded(91);
  // The page runs its answer's handler, then reports again.
  ASSERT_EQ(rig.calls.back(), "again 1");
  EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E"}));
  rig.keys.ActionReturned(1);
  EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E", "page:7"}));
  rig.CheckInvariants("the answer handled");
}

TEST(KeyPath, AnAnswerThatNavigatesIsWaitedForAsAPostedForm) {
  Rig rig;
  rig.answersAgain = false;
  rig.Type("0\r8");
  rig.keys.RequestStarted(91, true);
  rig.keys.ActionReturned(1);
  rig.keys.RequestEnded(91);
  ASSERT_EQ(rig.calls.back(), "again 1");
  // The answer's handler asks for a new page.
  rig.keys.NavigationRequested();
  rig.keys.LoadStarted();
  rig.keys.ActionReturned(1);
  EXPECT_EQ(rig.keys.gate().state(), State::AwaitingLoad);
  rig.keys.DocumentCommitted();
  rig.keys.PageScriptPresent();
  rig.keys.ActionReturned(2);
  EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E", "page:8"}));
}

// The engine told of the request, and of its answer, before the page's report: the page is
// asked again only after the answer's handler, without waiting for a late word.
TEST(KeyPath, ARequestAnsweredBeforeThePagesReportIsNotWaitedForTwice) {
  Rig rig;
  rig.answersAgain = false;
  rig.Type("0\r5");
  rig.keys.RequestStarted(92, true);
  rig.keys.RequestEnded(92);
  EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E"}));
  rig.keys.ActionReturned(1);
  ASSERT_EQ(rig.calls.back(), "again 1");
  EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E"}));
  rig.keys.ActionReturned(1);
  EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E", "page:5"}));
  // The next Enter's click sends nothing: the late word is waited for again.
  rig.Type("\r6");
  rig.keys.ActionReturned(2);
  EXPECT_EQ(rig.calls.back(), "later 2");
}

TEST(KeyPath, AClickWithoutRequestsIsAskedOnceMoreForARequestTheEngineToldLate) {
  Rig rig;
  rig.answersAgain = false;
  rig.Type("0\r5");
  rig.keys.ActionReturned(1);
  ASSERT_EQ(rig.calls.back(), "later 1");
  rig.keys.RequestStarted(93, true);
  rig.keys.ActionReturned(1);
  EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E"}));
  rig.keys.RequestEnded(93);
  rig.keys.ActionReturned(1);
  EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E", "page:5"}));
}

TEST(KeyPath, ALoadThatTurnsOutToBeADownloadEndsTheWaitAtOnce) {
  Rig rig;
  rig.Type("\r6");
  rig.keys.NavigationRequested();
  rig.keys.LoadStarted();
  rig.keys.ActionReturned(1);
  EXPECT_EQ(rig.keys.gate().state(), State::AwaitingLoad);
  rig.keys.LoadEndedWithoutDocument();
  EXPECT_EQ(rig.Presses(), (Strings{"page:E", "page:6"}));
  EXPECT_EQ(rig.notices, Strings{});
  rig.CheckInvariants("the download refused");
}

TEST(KeyPath, KeysHandedToAPageThatDiesAreTypedAgainIntoTheOneThatComesBack) {
  Rig rig;
  rig.Type("\r");
  rig.keys.ActionReturned(1);
  rig.Type("45");
  rig.keys.PageLost(/*restart=*/true);
  rig.Type("6");
  EXPECT_EQ(rig.notices, (Strings{"The page stopped working and was loaded again."}));
  rig.keys.LoadStarted();
  rig.keys.DocumentCommitted();
  rig.keys.PageScriptPresent();
  ASSERT_EQ(rig.calls.back(), "settle 2 focus");
  rig.keys.ActionReturned(2);
  EXPECT_EQ(rig.Presses(), (Strings{"page:E", "page:4", "page:5", "page:4", "page:5", "page:6"}));
}

TEST(KeyPath, AReleaseWhosePressWentOnIsNotHeldForThePage) {
  Rig rig;
  rig.Type("\r");
  // 7 is pressed while the keys wait, and let go before its release comes.
  rig.Offer("7", {true, '7', 2000, U'7', false}, true, false);
  rig.keys.ActionReturned(1);
  rig.Type("\r");
  ASSERT_TRUE(rig.keys.Waiting());
  // Its release, typed into the address box the operator clicked meanwhile.
  rig.Offer("7^", {false, '7', 2100, 0, false}, /*forPage=*/false, false);
  EXPECT_EQ(rig.went.back(), "box:7^");
}

// The Windows control runs the click inside the filter and the focus step at once.
TEST(KeyPath, ASynchronousPageIsWaitedForUntilItsNewDocumentIsParsed) {
  Rig rig(/*synchronous=*/true);
  rig.Type("0\r", true, /*navigates=*/false);
  EXPECT_FALSE(rig.keys.gate().Closed()) << "a click that navigates nowhere has finished";
  rig.Type("3\r", true, /*navigates=*/true);
  rig.Type("12");
  EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E", "page:3", "page:E"}));
  rig.keys.DocumentCommitted();
  EXPECT_TRUE(rig.keys.Arriving());
  rig.keys.DocumentParsed();
  EXPECT_EQ(rig.calls.back(), "settle 3 focus");
  EXPECT_EQ(rig.Presses(), (Strings{"page:0", "page:E", "page:3", "page:E", "page:1", "page:2"}));
  rig.CheckInvariants("the parsed document");
}

// Where the donation runs inside the filter, the platform learns there whether the Enter was
// the donation, and withholds the rest of it from the page; a page that runs the steps on the
// Enter withholds it itself.
TEST(KeyPath, AnEnterWhoseClickFoundTheButtonIsTakenByTheDonation) {
  Rig synchronous(/*synchronous=*/true);
  synchronous.Type("1\r");
  synchronous.buttonThere = false;
  synchronous.Type("2\r");
  EXPECT_EQ(synchronous.enterTaken, (std::vector<bool>{true, false}));
  Rig announcing;
  announcing.Type("1\r");
  EXPECT_EQ(announcing.enterTaken, (std::vector<bool>{false}));
}

TEST(KeyPath, AKeyThePageRefusedIsNamedAndTheNextKeysGoOn) {
  Rig rig;
  rig.answersAgain = false;
  rig.Type("1234567\r89");
  Keys::Outcome refused;
  refused.refused = true;
  rig.keys.ActionReturned(1, refused);
  EXPECT_EQ(rig.notices, (Strings{"The page refused the access key ~234567"}));
  EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:2", "page:3", "page:4", "page:5", "page:6",
                                    "page:7", "page:E", "page:8", "page:9"}));
  EXPECT_EQ(rig.calls.back(), "expect 1 click focus") << "nothing to wait for";
  // A refused key was not donated: nothing more is said of it, whatever comes after.
  rig.Type("\r");
  rig.keys.ActionReturned(2, {true, false});
  rig.keys.ActionReturned(2);
  EXPECT_EQ(rig.notices.size(), 1u);
}

// The answer to a donation's request is still coming at the bound: the keys wait for it, up to
// the longest a portal may take, and are never typed into the old page meanwhile.
TEST(KeyPath, AnAnswerStillComingIsWaitedForAndPastTheLongestBoundTheKeysAreNamed) {
  struct Case {
    const char* name;
    milliseconds answeredAfter;
    Strings presses;
    Strings notices;
  };
  const Case cases[] = {
      {"answered in 10 s", milliseconds(10000), {"page:1", "page:E", "page:2"}, {}},
      {"never answered",
       milliseconds(40000),
       {"page:1", "page:E"},
       {"Access keys not sent (1): 2. Not confirmed by the portal: 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.answersAgain = false;
    rig.Type("1\r2");
    rig.keys.RequestStarted(91, true);
    rig.keys.ActionReturned(1);
    for (milliseconds waited{0}; waited < c.answeredAfter && rig.keys.gate().Closed();
         waited += milliseconds(500)) {
      rig.Elapse(milliseconds(500));
      rig.CheckInvariants("waiting for the answer");
    }
    if (rig.keys.gate().Closed()) {
      rig.keys.RequestEnded(91);
      rig.keys.ActionReturned(1);
    }
    EXPECT_EQ(rig.Presses(), c.presses);
    EXPECT_EQ(rig.notices, c.notices);
    EXPECT_FALSE(rig.keys.gate().Closed());
  }
}

// The same for a posted form whose answer page has not begun to arrive.
TEST(KeyPath, APostedFormsAnswerStillComingIsWaitedForPastTheBound) {
  Rig rig;
  rig.Type("1\r2");
  rig.keys.NavigationRequested();
  rig.keys.LoadStarted();
  rig.keys.ActionReturned(1);
  rig.keys.ConfirmAnswered(1, true);
  ASSERT_EQ(rig.keys.gate().state(), State::AwaitingLoad);
  rig.Elapse(milliseconds(9000));
  rig.Elapse(milliseconds(1000));
  EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:E"}));
  EXPECT_EQ(rig.notices, Strings{});
  rig.keys.DocumentCommitted();
  rig.keys.PageScriptPresent();
  rig.keys.ActionReturned(2);
  EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:E", "page:2"}));
}

// A navigation that brings no document (a 204 answer, a download refused) leaves the page as it
// was, whatever the page believed of its leaving and in whatever order the reports come.
TEST(KeyPath, ANavigationThatBringsNoDocumentIsNotWaitedFor) {
  struct Case {
    const char* name;
    bool endedBeforeReport;
  };
  for (const Case& c : {Case{"ended before the page's report", true},
                        Case{"ended after the page's report", false}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    for (int round = 0; round < 3; ++round) {
      rig.Type("\r5");
      rig.keys.NavigationRequested();
      rig.keys.LoadStarted();
      if (c.endedBeforeReport) rig.keys.LoadEndedWithoutDocument();
      rig.keys.ActionReturned(rig.keys.gate().state() == State::Open ? 0 : 1 + round);
      if (rig.keys.gate().state() == State::AwaitingAction) {
        // The page heard its beforeunload and no pageshow followed.
        rig.keys.ConfirmAnswered(1 + round, /*unloading=*/true);
      }
      if (!c.endedBeforeReport) rig.keys.LoadEndedWithoutDocument();
      EXPECT_FALSE(rig.keys.gate().Closed()) << "round " << round;
    }
    EXPECT_EQ(rig.Presses(), (Strings{"page:E", "page:5", "page:E", "page:5", "page:E", "page:5"}));
    EXPECT_EQ(rig.notices, Strings{});
  }
}

// A donation whose own request got no answer may or may not have got there: it is named not
// confirmed. Where the page stays, the keys after it go on to it; where a page without the
// field came, they are named, not sent.
TEST(KeyPath, ADonationWhoseRequestFailedIsNotConfirmed) {
  {
    SCOPED_TRACE("a request of the click");
    Rig rig;
    rig.answersAgain = false;
    rig.Type("11\r22");
    rig.keys.RequestStarted(91, true);
    rig.keys.ActionReturned(1);
    rig.keys.RequestEnded(91, /*failed=*/true);
    rig.keys.ActionReturned(1);
    EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:1", "page:E", "page:2", "page:2"}));
    EXPECT_EQ(rig.notices, (Strings{"Not confirmed by the portal: 11"}));
  }
  {
    SCOPED_TRACE("a posted form, answered by the engine's error page");
    Rig rig;
    rig.Type("11\r22");
    rig.PostsForm(1);
    rig.keys.LoadFailed();
    rig.AnswerPage(2, {true, false});
    EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:1", "page:E"}));
    EXPECT_EQ(rig.notices,
              (Strings{"Access keys not sent (1): 22. Not confirmed by the portal: 11"}));
  }
  {
    SCOPED_TRACE("an answer without the field, nothing typed after it");
    Rig rig;
    rig.Type("11\r");
    rig.PostsForm(1);
    rig.AnswerPage(2, {true, false});
    EXPECT_EQ(rig.notices, (Strings{"Not confirmed by the portal: 11"}));
  }
  {
    SCOPED_TRACE("an answer with the field confirms it");
    Rig rig;
    rig.Type("11\r");
    rig.PostsForm(1);
    rig.AnswerPage(2);
    // The next donation's answer has no field: that one is named, not the one before.
    rig.Type("22\r");
    rig.PostsForm(3);
    rig.AnswerPage(4, {true, false});
    EXPECT_EQ(rig.notices, (Strings{"Not confirmed by the portal: 22"}));
  }
}

// The requests of a page whose process died never end: nothing waits for them on the page that
// comes back, nor are they an answer still coming.
TEST(KeyPath, RequestsOfAPageThatDiedAreNotWaitedFor) {
  Rig rig;
  rig.answersAgain = false;
  rig.Type("1\r");
  rig.keys.RequestStarted(91, true);
  rig.keys.ActionReturned(1);
  rig.keys.PageLost(/*restart=*/true);
  rig.Type("2");
  rig.keys.LoadStarted();
  rig.keys.DocumentCommitted();
  rig.keys.PageScriptPresent();
  ASSERT_EQ(rig.calls.back(), "settle 2 focus");
  rig.keys.ActionReturned(2);
  EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:E", "page:2"}));
  // Its end, should the engine still report it, changes nothing.
  rig.keys.RequestEnded(91, /*failed=*/true);
  rig.Type("\r3");
  rig.keys.ActionReturned(3);
  rig.keys.ActionReturned(3);
  EXPECT_EQ(rig.Presses(), (Strings{"page:1", "page:E", "page:2", "page:E", "page:3"}));
  // Clicked, and its page died before it answered: named, not confirmed.
  EXPECT_EQ(rig.notices,
            (Strings{"Not confirmed by the portal: 1",
                     "The page stopped working and was loaded again; the last donation may not "
                     "have been sent."}));
}

// Under a notice, a key already queued when the time to tell a scan apart comes is heard before
// the timer decides: its own time says that it follows the first key of a scan.
TEST(KeyPath, AKeyQueuedWhenTheTimeToTellAScanApartComesIsHeardFirst) {
  Rig rig;
  rig.modal = true;
  rig.Offer("3", {true, '3', 5000, U'3', false}, /*forPage=*/false, false);
  ASSERT_TRUE(rig.keys.TellingApartUntil().has_value());
  rig.inputQueued = true;
  rig.Elapse(settings::keys::kScannerGap);
  EXPECT_EQ(rig.went, Strings{}) << "the timer waits for the queued key";
  rig.CheckInvariants("the queued key waited for");
  rig.inputQueued = false;
  rig.Offer("4", {true, '4', 5005, U'4', false}, /*forPage=*/false, false);
  EXPECT_EQ(rig.went, Strings{}) << "a scan, kept for the page";
  rig.modal = false;
  rig.keys.Drain();
  EXPECT_EQ(rig.Presses(), (Strings{"page:3", "page:4"}));
}

TEST(KeyPath, AccessKeysOfGivenUpKeysAreTheirLastSixCharacters) {
  auto press = [](char32_t c) { return KeyStroke{true, 1, 0, c, false}; };
  const KeyStroke enter{true, 2, 0, 0, true};
  const KeyStroke release{false, 1, 0, U'9', false};
  struct Case {
    std::vector<KeyStroke> keys;
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{enter, enter}, {}},
      {{press(U'1'), press(U'2'), enter}, {u"12"}},
      {{press(U'1'), press(U'2'), press(U'3'), press(U'4'), press(U'5'), press(U'6'), press(U'7'),
        release, enter, press(U'8')},
       {u"\u2026234567", u"8"}},
      // Control characters (Backspace, Tab) are no part of a key.
      {{press(U'\b'), press(U'5'), press(U'\t')}, {u"5"}},
      {{press(U'\U0001F600')}, {u"\U0001F600"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toolkit::AccessKeysOf(c.keys), c.expected);
  }
}

// Any sequence of events: the invariants hold after each, and the page gets its keys once
// each, in the order they were typed.
TEST(KeyPath, TheInvariantsHoldAfterEveryEventOfRandomSequences) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    Rig rig(/*synchronous=*/seed % 3 == 0);
    int typed = 0;
    // Keys come at a scanner's pace or a person's, as the display server stamps them.
    std::uint32_t typedAt = 1000;
    for (int step = 0; step < 60; ++step) {
      const int what = static_cast<int>(random() % 18);
      std::string name;
      switch (what) {
        case 0:
        case 1: {
          // Each key its own name and code, so that the page's order can be checked.
          const std::string key = std::to_string(1000 + typed++);
          const bool forPage = random() % 4 != 0;
          typedAt += random() % 2 == 0 ? 2 : random() % 300;
          KeyStroke stroke{true, static_cast<unsigned>(typed + 100), typedAt, U'1', false};
          rig.Offer(key, stroke, forPage, false);
          stroke.press = false;
          rig.Offer(key + "^", stroke, forPage, false);
          name = "a key";
          break;
        }
        case 2:
          rig.Type("\r", true, random() % 2 == 0);
          name = "an Enter";
          break;
        case 3:
          rig.keys.NavigationRequested();
          name = "a navigation requested";
          break;
        case 4:
          rig.keys.LoadStarted();
          name = "a load started";
          break;
        case 5:
          rig.keys.DocumentCommitted();
          name = "a commit";
          break;
        case 6:
          rig.keys.PageScriptPresent();
          name = "hello";
          break;
        case 7:
          rig.keys.DocumentParsed();
          name = "parsed";
          break;
        case 8:
          rig.keys.LoadFinished();
          name = "load finished";
          break;
        case 9: {
          Keys::Outcome outcome;
          outcome.clicked = random() % 4 != 0;
          outcome.focused = random() % 4 != 0;
          outcome.refused = random() % 6 == 0;
          rig.keys.ActionReturned(random() % 8, outcome);
          name = "a page report";
          break;
        }
        case 10:
          rig.keys.ConfirmAnswered(random() % 8, random() % 2 == 0);
          name = "a ping's answer";
          break;
        case 11:
          rig.modal = !rig.modal;
          if (!rig.modal) rig.keys.Drain();
          name = "a dialog";
          break;
        case 12:
          rig.Elapse(milliseconds(random() % 9000));
          name = "time";
          break;
        case 13:
          if (seed % 2 == 0 || random() % 4 == 0) {
            rig.keys.OperatorNavigates();
            name = "the operator's navigation";
          } else {
            rig.keys.PageLost(random() % 2 == 0);
            name = "a page lost";
          }
          break;
        case 14:
          rig.keys.RequestStarted(90 + random() % 3, random() % 4 != 0);
          name = "a request";
          break;
        case 15:
          rig.keys.RequestEnded(90 + random() % 3, random() % 3 == 0);
          name = "a request's end";
          break;
        case 16:
          rig.keys.LoadEndedWithoutDocument();
          name = "a load without a document";
          break;
        case 17:
          rig.keys.LoadFailed();
          name = "a load without an answer";
          break;
      }
      rig.CheckInvariants(name);
    }
    rig.modal = false;
    rig.keys.Drain();
    rig.RunOutTheBound();
    rig.CheckInvariants("the end");
    EXPECT_FALSE(rig.keys.gate().Closed()) << "every wait ends";
    // Each key reached the page at most once, in the order typed (a page that dies has the
    // keys it was handed typed again, so only the sequences without one are checked).
    if (seed % 2 == 0) {
      int last = 0;
      for (const auto& key : rig.Presses()) {
        if (key == "page:E") continue;
        const int number = std::stoi(key.substr(5));
        EXPECT_GT(number, last) << key;
        last = number;
      }
    }
  }
}

}  // namespace

// A scan typed while a button of the program has the keyboard: no text field takes its
// characters, so they are named and its Enter presses nothing; a person's key, or a scan into
// the address box, goes on as usual.
TEST(KeyPath, AScanTypedWhereNoTextFieldTakesItIsNamedAndItsEnterGoesNowhere) {
  const std::string key = "35200000000000000000000000000000000000123456";
  auto typeAt = [](Rig& rig, const std::string& text, std::uint32_t from, std::uint32_t gap,
                   bool takesText) {
    std::vector<bool> ends;
    std::uint32_t time = from;
    for (char c : text) {
      KeyStroke press;
      press.time = time += gap;
      press.code = static_cast<unsigned char>(c);
      press.enter = c == '\r';
      press.text = c == '\r' ? 0 : static_cast<char32_t>(c);
      ends.push_back(rig.keys.LostScanEnds(press, takesText));
      KeyStroke release = press;
      release.press = false;
      EXPECT_FALSE(rig.keys.LostScanEnds(release, takesText));
    }
    return ends;
  };
  Rig rig;
  auto ends = typeAt(rig, key + "\r", 1000, 3, false);
  EXPECT_TRUE(ends.back()) << "the scan's Enter";
  EXPECT_EQ(std::count(ends.begin(), ends.end(), true), 1);
  EXPECT_EQ(rig.notices, (Strings{"Access keys not sent (1): ~123456"}));

  struct Case {
    const char* name;
    std::string text;
    std::uint32_t gap;
    bool takesText;
  };
  const Case people[] = {
      {"a person's keys", key + "\r", 250, false},
      {"the address box takes them", key + "\r", 3, true},
      {"a short code", "1234\r", 3, false},
  };
  for (const Case& c : people) {
    SCOPED_TRACE(c.name);
    Rig other;
    const auto went = typeAt(other, c.text, 1000, c.gap, c.takesText);
    EXPECT_EQ(std::count(went.begin(), went.end(), true), 0);
    EXPECT_EQ(other.notices, Strings{});
  }
}

// The last Enter's record: what was typed, its steps and requests, and the fate each way its
// donation ends decides, once.
TEST(KeyPath, EachScansRecordKeepsItsCharactersAndOneFate) {
  using toolkit::Fate;
  struct Case {
    const char* name;
    std::function<void(Rig&)> then;
    Fate fate;
  };
  const Case cases[] = {
      {"answered by a page with the field",
       [](Rig& rig) {
         rig.PostsForm(1);
         rig.AnswerPage(2);
       },
       Fate::Donated},
      {"refused by the page's validation",
       [](Rig& rig) {
         Keys::Outcome refused;
         refused.refused = true;
         rig.keys.ActionReturned(1, refused);
       },
       Fate::RefusedByPage},
      {"answered by a page without the field",
       [](Rig& rig) {
         rig.PostsForm(1);
         rig.AnswerPage(2, {true, false});
       },
       Fate::NotConfirmed},
      {"its request got no answer",
       [](Rig& rig) {
         rig.keys.RequestStarted(91, true);
         rig.keys.ActionReturned(1);
         rig.keys.RequestEnded(91, /*failed=*/true);
         rig.keys.ActionReturned(1);
       },
       Fate::NotConfirmed},
      {"set aside by a page without the donate button",
       [](Rig& rig) {
         rig.keys.ActionReturned(1, {false, true, false, /*setAside=*/true});
       },
       Fate::NotSent},
      {"the page's process ended before it answered",
       [](Rig& rig) { rig.keys.PageLost(/*restart=*/true); }, Fate::NotConfirmed},
      {"still waited for", [](Rig& rig) { rig.PostsForm(1); }, Fate::Undecided},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.answersAgain = false;
    rig.Type("1234567\r");
    const toolkit::Scan& scan = rig.keys.LastScan();
    EXPECT_EQ(scan.characters, U"1234567");
    EXPECT_EQ(scan.action, 1u);
    EXPECT_EQ(scan.steps, (Keys::Steps{kClick, kFocus}));
    EXPECT_TRUE(scan.donating);
    c.then(rig);
    EXPECT_EQ(rig.keys.LastScan().fate, c.fate);
    if (c.fate == Fate::Undecided) continue;
    // Decided once: what comes after changes nothing of it.
    const Fate decided = rig.keys.LastScan().fate;
    rig.keys.PageLost(/*restart=*/true);
    EXPECT_EQ(rig.keys.LastScan().fate, decided);
  }
}

// The record's fate moves only from undecided, as the table says.
// One scan, one donation: an Enter with nothing typed since the last donation clicks nothing,
// on either platform; it still puts the keyboard into the access-key field, and where the
// donate button is its Enter goes no further (the page's own Enter handling would send the
// key left in the field again).
TEST(KeyPath, AnEnterWithNothingTypedSinceTheLastDonationClicksNothing) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> operate;
    int clicks;
    // The donations counted: the address box's click is not a scan's.
    int counted;
  };
  // Each action's report, as the page gives it; a page that runs steps in the filter needs none.
  auto answered = [](Rig& rig) {
    if (rig.keys.gate().Closed()) rig.keys.ActionReturned(rig.LastCallId());
  };
  const Case cases[] = {
      {"a scan, then its doubled Enter",
       [&](Rig& rig) {
         rig.Type("123\r");
         answered(rig);
         rig.Type("\r");
         answered(rig);
       },
       1, 1},
      {"an Enter held down: its repeats",
       [&](Rig& rig) {
         rig.Type("123");
         rig.HoldEnter(3);
         for (int i = 0; i < 3; ++i) answered(rig);
       },
       1, 1},
      {"a stray Enter before any typing",
       [&](Rig& rig) {
         rig.Type("\r");
         answered(rig);
       },
       0, 0},
      {"the address box's Enter on a page where nothing was typed",
       [](Rig& rig) { rig.Type("\r", /*forPage=*/false); }, 0, 0},
      {"the address box's Enter after typing into the page",
       [](Rig& rig) {
         rig.Type("12");
         rig.Type("\r", /*forPage=*/false);
       },
       1, 0},
      {"the address box's Enter after a donation",
       [&](Rig& rig) {
         rig.Type("123\r");
         answered(rig);
         rig.Type("\r", /*forPage=*/false);
       },
       1, 1},
      {"a person edits the key left in the field, then Enter",
       [&](Rig& rig) {
         rig.Type("123\r");
         answered(rig);
         rig.Type("\b\r");
         answered(rig);
       },
       2, 2},
      {"two scans, each its Enter",
       [&](Rig& rig) {
         rig.Type("123\r");
         answered(rig);
         rig.Type("456\r");
         answered(rig);
       },
       2, 2},
      {"typed, then the operator opens a page: its Enter has nothing to donate",
       [&](Rig& rig) {
         rig.Type("12");
         rig.keys.OperatorNavigates();
         rig.AnswerPage(rig.LastCallId() + 1);
         rig.keys.LoadFinished();
         answered(rig);
         rig.Type("\r");
         answered(rig);
       },
       0, 0},
  };
  for (bool synchronous : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (synchronous ? ", steps in the filter" : ""));
      Rig rig(synchronous);
      c.operate(rig);
      EXPECT_EQ(rig.Clicks(), c.clicks);
      EXPECT_EQ(rig.counted, c.counted);
      // Every Enter for the page still focuses the field.
      for (const auto& call : rig.calls) {
        if (call.rfind("expect", 0) == 0) {
          EXPECT_NE(call.find(" focus"), std::string::npos);
        }
      }
      rig.CheckInvariants(c.name);
    }
  }
}

// Where the donate button is, a withheld Enter goes no further than the filter; on a page
// without it, the Enter is the page's.
TEST(KeyPath, AWithheldEnterIsTakenWhereTheDonateButtonIsAndThePagesElsewhere) {
  for (bool buttonThere : {true, false}) {
    SCOPED_TRACE(buttonThere ? "the donate button is there" : "no donate button");
    Rig rig(/*synchronous=*/true);
    rig.buttonThere = buttonThere;
    rig.Type("123\r\r");
    EXPECT_EQ(rig.enterTaken, (std::vector<bool>{buttonThere, buttonThere}));
    EXPECT_EQ(rig.clicksMade, buttonThere ? 1 : 0);
  }
  Rig rig;
  rig.Type("123\r");
  rig.keys.ActionReturned(1);
  rig.Type("\r");
  EXPECT_EQ(rig.calls.back(), "expect 2 withhold focus");
  EXPECT_EQ(rig.keys.LastScan().action, 1u) << "the scan followed is still the donated one";
  EXPECT_EQ(rig.keys.LastScan().characters, U"123");
}

// The table says it once: characters since the last donation donate, nothing does not.
TEST(EnterRules, EachEnterDoesWhatTheTableSays) {
  using toolkit::EnterDoes;
  static_assert(toolkit::EnterDoesFor(true) == EnterDoes::Donates);
  static_assert(toolkit::EnterDoesFor(false) == EnterDoes::FocusesOnly);
  for (bool typed : {false, true}) {
    int rules = 0;
    for (const auto& rule : toolkit::kEnterRules) rules += rule.typedSinceDonation == typed;
    EXPECT_EQ(rules, 1) << "one rule for each case";
  }
}

// One honest fate per scan, from what the engine reports of the click's own requests and
// navigations, their HTTP status included: the count, the list of keys not sent and the
// record agree.
TEST(KeyPath, EachScanHasTheFateWhatTheEngineReportedOfItsClickGives) {
  using toolkit::Fate;
  using Reason = toolkit::NotSentReason;
  struct Case {
    const char* name;
    std::function<void(Rig&)> answer;
    Fate fate;
    int counted;
    std::optional<Reason> listed;
  };
  // The click's request, answered with `status`, then the page's report after its handler.
  auto request = [](int status, bool failed = false) {
    return [=](Rig& rig) {
      rig.keys.RequestStarted(91, true);
      rig.keys.ActionReturned(1);
      rig.keys.RequestEnded(91, failed, status);
      rig.keys.ActionReturned(1);
    };
  };
  // The click posts the form; the answer begins with `status`, a page or a file.
  auto posted = [](int status, bool page) {
    return [=](Rig& rig) {
      rig.PostsForm(1);
      rig.keys.ResponseArrived(status, page);
    };
  };
  const Case cases[] = {
      {"a request answered 200, the page stays", request(200), Fate::Donated, 1, std::nullopt},
      {"a request answered 500", request(500), Fate::NotConfirmed, 0, Reason::Unconfirmed},
      {"a request answered 429", request(429), Fate::NotConfirmed, 0, Reason::Unconfirmed},
      {"a request answered 503", request(503), Fate::NotConfirmed, 0, Reason::Unconfirmed},
      {"a request with no answer at all (a reset)", request(0, true), Fate::NotConfirmed, 0,
       Reason::Unconfirmed},
      {"a form post answered 200 by a page with the field, the click's report lost",
       [=](Rig& rig) {
         rig.keys.NavigationRequested();
         rig.keys.LoadStarted();
         rig.keys.ResponseArrived(200, true);
         rig.AnswerPage(2);
       },
       Fate::Donated, 1, std::nullopt},
      {"a form post answered 500 by a page with the field",
       [=](Rig& rig) {
         posted(500, true)(rig);
         rig.AnswerPage(2);
       },
       Fate::NotConfirmed, 0, Reason::Unconfirmed},
      {"a form post answered 200 by a sign-in page",
       [=](Rig& rig) {
         posted(200, true)(rig);
         rig.AnswerPage(2, {true, false});
       },
       Fate::NotConfirmed, 0, Reason::Unconfirmed},
      {"a form post answered with a file refused as a download (octet-stream)",
       [=](Rig& rig) {
         posted(200, false)(rig);
         rig.keys.LoadEndedWithoutDocument();
       },
       Fate::Donated, 1, std::nullopt},
      {"a form post answered 204",
       [=](Rig& rig) {
         posted(204, true)(rig);
         rig.keys.LoadEndedWithoutDocument();
       },
       Fate::Donated, 1, std::nullopt},
      {"a form post answered with a file the view shows",
       [=](Rig& rig) {
         posted(200, false)(rig);
         rig.keys.DocumentCommitted();
         rig.keys.PageScriptPresent();
         rig.keys.ActionReturned(2, {true, false});
       },
       Fate::Donated, 1, std::nullopt},
      {"nothing within the longest bound",
       [=](Rig& rig) {
         posted(0, true)(rig);
         rig.RunOutTheBound();
       },
       Fate::NotConfirmed, 0, Reason::Unconfirmed},
      {"the page's process ended before it answered",
       [](Rig& rig) { rig.keys.PageLost(/*restart=*/true); }, Fate::NotConfirmed, 0,
       Reason::Unconfirmed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.answersAgain = false;
    rig.Type("1234567\r");
    c.answer(rig);
    EXPECT_EQ(rig.keys.LastScan().fate, c.fate);
    EXPECT_EQ(rig.counted, c.counted);
    if (c.listed) {
      ASSERT_EQ(rig.listed.count("1234567"), 1u);
      EXPECT_EQ(rig.listed["1234567"], *c.listed);
    } else {
      EXPECT_EQ(rig.listed.count("1234567"), 0u);
    }
  }
}

// A key in the list leaves it once donated by any path: a new scan of it included.
TEST(KeyPath, AKeyDonatedByAnyPathLeavesTheList) {
  Rig rig;
  rig.answersAgain = false;
  rig.Type("1234567\r");
  rig.keys.RequestStarted(91, true);
  rig.keys.ActionReturned(1);
  rig.keys.RequestEnded(91, false, 503);
  rig.keys.ActionReturned(1);
  ASSERT_EQ(rig.listed.count("1234567"), 1u);
  rig.Type("1234567\r");
  rig.keys.RequestStarted(92, true);
  rig.keys.ActionReturned(2);
  rig.keys.RequestEnded(92, false, 200);
  rig.keys.ActionReturned(2);
  EXPECT_EQ(rig.listed.count("1234567"), 0u);
  EXPECT_EQ(rig.counted, 1);
}

// The operator's own pages are a plain browser's: on a page the operator opened, a scan's Enter
// on a page without the donate button goes on to the page, and nothing is named; on a page a
// donation led to (an expired session's sign-in page), the scan is set aside and named.
TEST(KeyPath, OnAPageTheOperatorOpenedAScanIsThePagesOwn) {
  const std::string key = "35200000000000000000000000000000000000123456";
  {
    SCOPED_TRACE("the page sent ahead says whose it is");
    Rig rig;
    rig.Type("1\r");
    rig.PostsForm(1);
    rig.AnswerPage(2);
    rig.Type(key + "\r");
    rig.keys.ActionReturned(3);
    rig.keys.OperatorNavigates();
    rig.keys.LoadStarted();
    rig.AnswerPage(rig.LastCallId() + 1);
    rig.keys.ActionReturned(rig.LastCallId());
    rig.Type(key + "\r");
    EXPECT_EQ(rig.ownPage, (std::vector<bool>{true, false, true}))
        << "the start page, the donation's answer, the page the operator opened";
  }
  for (bool ledByDonation : {false, true}) {
    SCOPED_TRACE(ledByDonation ? "a page a donation led to" : "a page the operator opened");
    Rig rig(/*synchronous=*/true);
    if (ledByDonation) {
      rig.Type("7\r", true, /*navigates=*/true);
    } else {
      rig.keys.OperatorNavigates();
      rig.keys.LoadStarted();
    }
    rig.keys.DocumentCommitted();
    rig.keys.DocumentParsed();
    rig.buttonThere = false;
    rig.enterTaken.clear();
    rig.notices.clear();
    rig.Type(key + "\r");
    EXPECT_EQ(rig.enterTaken, std::vector<bool>{ledByDonation});
    EXPECT_EQ(rig.notices.size(), ledByDonation ? 1u : 0u);
  }
}

// What is donated is what was scanned: each donation's Enter goes ahead with the characters
// typed since the last donation, scan or not, which the page's field must hold when the click
// runs; an Enter that donates nothing carries none.
TEST(KeyPath, TheCharactersTypedSinceTheLastDonationGoAheadWithItsEnter) {
  Rig rig;
  rig.Type("12\r");
  rig.keys.ActionReturned(1);
  rig.Type("\r");
  rig.keys.ActionReturned(2);
  rig.Type("34");
  rig.Pause(milliseconds(500));
  rig.Type("5\r");
  EXPECT_EQ(rig.typedAhead, (Strings{"12", "", "345"}));
  EXPECT_EQ(rig.scans, Strings{}) << "too short, and a pause: not a scanner's";
}

TEST(Scan, AFateOnceDecidedStays) {
  using toolkit::Fate;
  using toolkit::Seen;
  toolkit::Scan scan;
  EXPECT_TRUE(scan.Decide(Seen::RefusedByValidation));
  for (Seen other : {Seen::AnswerWithField, Seen::ErrorStatus, Seen::PageLost, Seen::SetAside}) {
    EXPECT_FALSE(scan.Decide(other));
  }
  EXPECT_EQ(scan.fate, Fate::RefusedByPage);
}

// One honest fate: what each report of the engine and the page says of a clicked scan. A scan
// that was clicked is never "not sent".
TEST(Scan, EachReportGivesTheFateTheTableSays) {
  using toolkit::Fate;
  using toolkit::Seen;
  const struct {
    Seen seen;
    Fate fate;
  } cases[] = {
      {Seen::AnswerWithField, Fate::Donated},
      {Seen::AnswerInPlace, Fate::Donated},
      {Seen::AnswerWithoutDocument, Fate::Donated},
      {Seen::FileShown, Fate::Donated},
      {Seen::RefusedByValidation, Fate::RefusedByPage},
      {Seen::ErrorStatus, Fate::NotConfirmed},
      {Seen::AnswerWithoutField, Fate::NotConfirmed},
      {Seen::NoAnswer, Fate::NotConfirmed},
      {Seen::NothingInBound, Fate::NotConfirmed},
      {Seen::CutOff, Fate::NotConfirmed},
      {Seen::PageLost, Fate::NotConfirmed},
      {Seen::SetAside, Fate::NotSent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.seen));
    EXPECT_EQ(toolkit::FateOn(Fate::Undecided, c.seen), c.fate);
    for (Fate decided : {Fate::Donated, Fate::RefusedByPage, Fate::NotConfirmed, Fate::NotSent}) {
      EXPECT_EQ(toolkit::FateOn(decided, c.seen), std::nullopt) << "a fate decided stays";
    }
  }
  EXPECT_EQ(std::size(cases), std::size(toolkit::kFateTransitions)) << "every row is a case";
}
