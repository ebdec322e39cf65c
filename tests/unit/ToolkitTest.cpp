/*
 * Checks the toolkit layer without a real window system. Report wording, scaling and UTF-8
 * conversion are tables of input and result; layout, timers and window creation run with an
 * application built over a fake backend. Where the order of calls matters, a peer that writes into
 * a log is attached by hand at a chosen moment, and the log is compared as a whole, so an extra,
 * missing or misplaced call fails. A log is held by reference and has to outlive the control or
 * timer whose peer writes to it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "FakeBackend.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"

using toolkit::ErrorReportText;
using toolkit::ErrorReportTitle;
using toolkit::UnicodeString;

TEST(ErrorReport, TitleIsTheProgramNameCutAtItsFirstFullStop) {
  const struct {
    std::string path;
    UnicodeString title;
  } cases[] = {
      {"/usr/bin/varquelo", u"varquelo"},
      {"/opt/x/Varquelo", u"Varquelo"},
      {"C:\\Programas\\VARQUELO.EXE", u"Varquelo"},
      {"/home/op/my.prog.v2", u"my"},
      {"/tmp/MixedCase-Name_2", u"Mixedcase-name_2"},
      {"/tmp/ÉDITION", u"Édition"},
      {"/tmp/.hidden", u""},
      {"varquelo", u"varquelo"},
      // Every letter after the first, whatever its script.
      {"/tmp/ΣΟΦΙΑ", u"Σοφια"},
      {"/tmp/ДОКУМЕНТ.exe", u"Документ"},
      {"/tmp/ŁÓDŹ-ŽŮŘ", u"Łódź-žůř"},
      {"/tmp/AİǅǄ", u"Aiǆǆ"},          // dotted capital I and the title-case DŽ: simple mappings
      {"/tmp/XႠⅫⒶ", u"Xⴀⅻⓐ"},          // Georgian, Roman numeral, circled letter
      {"/tmp/x𐐀𐐁", u"x𐐨𐐩"},            // Deseret, outside the basic plane: surrogate pairs
      {"/tmp/𐐀𐐀", u"𐐀𐐨"},              // a first character of two code units stays whole
      {"/tmp/𞤀𞤡", u"𞤀𞥃"},  // Adlam
      {"/tmp/ÆSS ẞ", u"Æss ß"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorReportTitle(c.path), c.title) << c.path;
}

// The last character alone decides, by its code against that of '.', 0x2E. '?' is 0x3F and '/' is
// 0x2F, so both gain a full stop; '!' is 0x21, '-' is 0x2D and a space is 0x20, so they do not. An
// empty message has no last character and stays empty.
TEST(ErrorReport, TextGainsAFullStopAfterAnyCharacterCodedAboveIt) {
  const struct {
    UnicodeString message, text;
  } cases[] = {
      {u"", u""},
      {u"Navigation refused", u"Navigation refused."},
      {u"Done.", u"Done."},
      {u"Why?", u"Why?."},         // '?' codes above '.'
      {u"Closed!", u"Closed!"},    // '!' codes below '.'
      {u"Range 1-", u"Range 1-"},  // '-' codes below '.'
      {u"Path /", u"Path /."},     // '/' is the next code after '.'
      {u"Chave inválida", u"Chave inválida."},
      {u"ends in space ", u"ends in space "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorReportText(c.message), c.text) << toolkit::UnicodeToUtf8(c.message);
  }
}

// The result is n * m / d, rounded. 1137 * 144 / 96 is 1705.5 and goes up to 1706, while -11 * 144
// / 96 is -16.5 and goes down to -17, away from zero in both. 25 * 120 / 96 is 31.25 and falls to
// 31. A zero divisor yields -1 instead of dividing.
TEST(MulDiv, RoundsToNearestWithHalvesAwayFromZero) {
  const struct {
    int n, m, d, result;
  } cases[] = {
      {8, 120, 96, 10},  {1137, 144, 96, 1706}, {-11, 144, 96, -17}, {-11, 120, 96, -14},
      {25, 120, 96, 31}, {5, 3, 2, 8},          {-5, 3, 2, -8},      {7, 1, 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(toolkit::MulDiv(c.n, c.m, c.d), c.result) << c.n;
}

TEST(Utf8, RoundTripsAndReplacesBrokenInput) {
  // Holds sequences of two, three and four bytes; the last character needs a surrogate pair in
  // UTF-16.
  const std::string text = "Doação € 𝄞";
  EXPECT_EQ(toolkit::UnicodeToUtf8(toolkit::Utf8ToUnicode(text)), text);
  // The literal is split because a hex escape takes all the hex digits that follow it: written
  // together, the b would become part of the escape.
  EXPECT_EQ(toolkit::Utf8ToUnicode("a\xFF"
                                   "b"),
            u"a\uFFFDb");
  // A malformed sequence becomes one U+FFFD as a whole, not one for each of its bytes: the two
  // overlong bytes and the three surrogate bytes below yield a single character too.
  EXPECT_EQ(toolkit::Utf8ToUnicode("\xC3"), u"\uFFFD");              // truncated
  EXPECT_EQ(toolkit::Utf8ToUnicode("\xC0\xAF"), u"\uFFFD");          // overlong
  EXPECT_EQ(toolkit::Utf8ToUnicode("\xED\xA0\x80"), u"\uFFFD");      // surrogate
  // EF BF BD is U+FFFD in UTF-8, so the replacement is the same in this direction, and the letters
  // around the lone surrogate survive.
  EXPECT_EQ(toolkit::UnicodeToUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");  // lone surrogate
}

// Gives a test a live application over the fake backend. The timer and peer tests use it as well,
// though they lay nothing out.
class Layout : public ::testing::Test {
 protected:
  // Declared before the application so that it is built first and destroyed last: the application
  // is constructed with it.
  fake::FakeBackend backend;
  toolkit::TApplication app{backend};
};

// Distances to the parent's edges are fixed by the bounds set at 400 by 300, so the order matters:
// the form gets its size first, then its children their bounds and anchors, and only then does the
// form change size.
TEST_F(Layout, AnchorsKeepTheirDistancesWhenTheParentResizes) {
  toolkit::TForm form;
  form.SetClientSize(400, 300);
  auto* fill = form.Create<toolkit::TPanel>(&form);
  fill->SetBounds(8, 10, 384, 250);
  // The right edge at 392 and the bottom at 260 leave distances of 8 and 40. Held at 600 by 500,
  // they put those edges at 592 and 460, so the panel grows.
  fill->SetAnchors({true, true, true, true});
  auto* right = form.Create<toolkit::TPanel>(&form);
  right->SetBounds(300, 10, 50, 20);
  // Not anchored at the left, the panel moves instead of growing: its right edge at 350 leaves 50,
  // so it ends at 550 in a width of 600 and keeps its own 50.
  right->SetAnchors({false, true, true, false});
  auto* fixed = form.Create<toolkit::TPanel>(&form);
  // No anchors are set here; by default a control keeps its place and size.
  fixed->SetBounds(5, 5, 10, 10);
  auto* bottom = form.Create<toolkit::TPanel>(&form);
  bottom->SetBounds(0, 281, 400, 19);
  // Alignment takes the whole width and keeps the height of 19, so the top lands at 500 - 19 =
  // 481.
  bottom->SetAlign(toolkit::TAlign::Bottom);

  form.SetClientSize(600, 500);
  EXPECT_EQ(fill->BoundsRect(), (toolkit::TRect{8, 10, 592, 460}));
  EXPECT_EQ(right->BoundsRect(), (toolkit::TRect{500, 10, 550, 30}));
  EXPECT_EQ(fixed->BoundsRect(), (toolkit::TRect{5, 5, 15, 15}));
  EXPECT_EQ(bottom->BoundsRect(), (toolkit::TRect{0, 481, 600, 500}));

  // Shrinking below the anchored distances clamps sizes at zero instead of going negative.
  form.SetClientSize(100, 50);
  // The side distances of 8 and 8 come off the new width of 100.
  EXPECT_EQ(fill->Width(), 84);
  EXPECT_EQ(fill->Height(), 0);
}

// Tick is called directly, with no time passing. The timer is enabled from construction, so the
// first tick counts and the one after disabling does not reach the handler.
TEST_F(Layout, ATimerFiresOnlyWhileEnabled) {
  toolkit::TTimer timer;
  int fired = 0;
  timer.OnTimer = [&](toolkit::TObject*) { ++fired; };
  timer.Tick();
  timer.SetEnabled(false);
  timer.Tick();
  EXPECT_EQ(fired, 1);
}

namespace {

// Records what a peer is told, in order.
class RecordingPeer : public toolkit::ControlPeer {
 public:
  explicit RecordingPeer(std::vector<std::string>& log) : log_(log) {}
  void CreateHandle() override { log_.push_back("CreateHandle"); }
  // Properties are logged by their enum number, so expected texts must be built from TProperty
  // with the same cast.
  void Changed(toolkit::TProperty what) override {
    log_.push_back("Changed:" + std::to_string(static_cast<int>(what)));
  }

 private:
  std::vector<std::string>& log_;
};

// Records what the platform's timer is asked to do; a start can be made to fail.
class RecordingTimerPeer : public toolkit::TimerPeer {
 public:
  // The flag is a pointer because the timer takes ownership of the peer: the test changes its own
  // bool later and the next start sees it. Null means that a start never fails.
  explicit RecordingTimerPeer(std::vector<std::string>& log, bool* refuse = nullptr)
      : log_(log), refuse_(refuse) {}
  void Start(unsigned ms) override {
    // Logged before the throw, so a refused start leaves a trace as well.
    log_.push_back("start:" + std::to_string(ms));
    if (refuse_ && *refuse_) throw toolkit::Exception(u"No timer is left to start");
  }
  void Stop() override { log_.push_back("stop"); }

 private:
  std::vector<std::string>& log_;
  bool* refuse_;
};

// Tells each hook apart, to see which one a change reaches.
class HookPeer : public toolkit::ControlPeer {
 public:
  std::vector<std::string> log;

 protected:
  // Changed is not overridden here: the base class's way of picking a hook is what the test
  // exercises, and the hooks note just their own names.
  void ParentChanged() override { log.push_back("parent"); }
  void BoundsChanged() override { log.push_back("bounds"); }
  void VisibleChanged() override { log.push_back("visible"); }
  void EnabledChanged() override { log.push_back("enabled"); }
  void TextChanged() override { log.push_back("text"); }
  void OtherChanged(toolkit::TProperty what) override {
    log.push_back("other:" + std::to_string(static_cast<int>(what)));
  }
};

}  // namespace

// A new timer is enabled with a period of 1000, hence start:1000 in the cases that do nothing
// before attaching. The table expects a call to the peer when the timer goes from idle to running
// or back, or when its period changes while running. Setting a value it already has is silent, and
// so is any change of period while it is disabled.
TEST_F(Layout, ATimerPeerRunsOnlyWhileTheTimerIsEnabledWithAPeriod) {
  using Step = std::function<void(toolkit::TTimer&)>;
  const Step on = [](toolkit::TTimer& t) { t.SetEnabled(true); };
  const Step off = [](toolkit::TTimer& t) { t.SetEnabled(false); };
  // The period is captured by value, since the step runs later, in the loop over the cases.
  const auto every = [](unsigned ms) {
    return Step([ms](toolkit::TTimer& t) { t.SetInterval(ms); });
  };
  using Log = std::vector<std::string>;
  const struct {
    const char* name;
    std::vector<Step> before, after;  // before and after the peer is attached
    Log expected;
  } cases[] = {
      {"attached enabled: started at its period", {}, {}, {"start:1000"}},
      {"attached disabled: not started", {off}, {}, {}},
      {"attached with no period: not started", {every(0)}, {}, {}},
      {"enabling a running timer keeps its period running", {}, {on, on}, {"start:1000"}},
      {"a new period restarts it", {}, {every(250)}, {"start:1000", "start:250"}},
      {"the same period changes nothing", {}, {every(1000)}, {"start:1000"}},
      {"disabled once: stopped once", {}, {off, off}, {"start:1000", "stop"}},
      {"no period: stopped", {}, {every(0)}, {"start:1000", "stop"}},
      {"a period set while disabled is the one it starts at", {off}, {every(40), on}, {"start:40"}},
      {"stopped and enabled again: started again",
       {},
       {off, on},
       {"start:1000", "stop", "start:1000"}},
  };
  for (const auto& c : cases) {
    // Declared before the timer, so it is still there when the timer and the peer it owns are
    // destroyed. The comparison comes before that, so whatever is logged at destruction plays no
    // part.
    Log log;
    toolkit::TTimer timer;
    for (const Step& step : c.before) step(timer);
    timer.AttachPeer(std::make_unique<RecordingTimerPeer>(log));
    // For the case with 40, the timer is disabled before attaching, so attaching logs nothing; the
    // new period is kept silently, and enabling then logs start:40.
    for (const Step& step : c.after) step(timer);
    EXPECT_EQ(log, c.expected) << c.name;
  }
}

TEST_F(Layout, ATimerWhoseStartFailedTriesAgainWhenNextEnabled) {
  std::vector<std::string> log;
  bool refuse = true;
  toolkit::TTimer timer;
  // A timer attached while enabled would be started at once, and the refusal would come out of
  // AttachPeer instead of the call expected to throw below.
  timer.SetEnabled(false);
  timer.AttachPeer(std::make_unique<RecordingTimerPeer>(log, &refuse));
  // The failure leaves SetEnabled and reaches the caller; the peer has logged its first start by
  // then.
  EXPECT_THROW(timer.SetEnabled(true), toolkit::Exception);
  timer.SetEnabled(false);  // it never ran: nothing to stop
  refuse = false;
  // Had the refused start been counted as running, this call would change nothing and the log
  // would hold one start.
  timer.SetEnabled(true);
  // No stop stands between the two starts, which shows that disabling after the failure did not
  // reach the peer.
  EXPECT_EQ(log, (std::vector<std::string>{"start:1000", "start:1000"}));
}

// Position, Font and Panels have no hook of their own here and arrive at OtherChanged with the
// property passed on.
TEST_F(Layout, EachChangeReachesTheHookOfItsProperty) {
  using toolkit::TProperty;
  const struct {
    TProperty what;
    std::string hook;
  } cases[] = {
      {TProperty::Parent, "parent"},
      {TProperty::Bounds, "bounds"},
      {TProperty::Visible, "visible"},
      {TProperty::Enabled, "enabled"},
      {TProperty::Text, "text"},
      {TProperty::Position, "other:" + std::to_string(static_cast<int>(TProperty::Position))},
      {TProperty::Font, "other:" + std::to_string(static_cast<int>(TProperty::Font))},
      {TProperty::Panels, "other:" + std::to_string(static_cast<int>(TProperty::Panels))},
  };
  for (const auto& c : cases) {
    // A fresh peer for each case, and its whole log compared: a change that reached a second hook
    // would fail too.
    HookPeer peer;
    peer.Changed(c.what);
    EXPECT_EQ(peer.log, std::vector<std::string>{c.hook}) << c.hook;
  }
}

TEST_F(Layout, AFormReportsResizesOnlyOnceItsWindowExists) {
  toolkit::TForm form;
  int resizes = 0;
  form.OnResize = [&](toolkit::TObject*) { ++resizes; };
  form.SetClientSize(400, 300);
  // Scales by 3/2, which takes the width from 400 to 600. The size changes twice before the window
  // exists, and neither change may raise OnResize.
  form.ChangeScale(3, 2);
  EXPECT_EQ(resizes, 0);
  EXPECT_EQ(form.ClientWidth(), 600);
  form.CreateHandle();
  EXPECT_TRUE(form.HandleAllocated());
  // The way a peer reports a size that came from the platform. The count of exactly one also shows
  // that CreateHandle raised no resize itself.
  form.ClientResizedByPeer(800, 600);
  EXPECT_EQ(resizes, 1);
}

TEST_F(Layout, WindowsAreCreatedParentFirstAndToldTheStateTheyMustShow) {
  using toolkit::TProperty;
  // Outlives the form, whose controls still tell their peers as they go.
  std::vector<std::string> log;
  toolkit::TForm form;
  auto* panel = form.Create<toolkit::TPanel>(&form);
  auto* bar = form.Create<toolkit::TStatusBar>(panel);
  bar->SetPanelWidths({50, 150, 50});
  // All three peers share one log, which makes the order across windows visible. The list's
  // element type is written out because the three pointers have different types, from which none
  // could be deduced.
  for (toolkit::TControl* control : std::initializer_list<toolkit::TControl*>{&form, panel, bar}) {
    control->AttachPeer(std::make_unique<RecordingPeer>(log));
  }
  EXPECT_FALSE(panel->HandleAllocated());
  // One call on the form makes the windows of the panel and of the status bar inside it.
  form.CreateHandle();
  EXPECT_TRUE(bar->HandleAllocated());
  // Each window in turn: created, then every property; a form is shown later, by the
  // application, so it is not told its visibility here.
  const auto told = [](bool visible) {
    // The order is part of the expectation: visibility comes last, after the window has its
    // parent, bounds, font, text and the rest.
    std::vector<std::string> steps{"CreateHandle"};
    for (TProperty p : {TProperty::Parent, TProperty::Bounds, TProperty::Font, TProperty::Text,
                        TProperty::Enabled, TProperty::Position, TProperty::Panels}) {
      steps.push_back("Changed:" + std::to_string(static_cast<int>(p)));
    }
    if (visible) steps.push_back("Changed:" + std::to_string(static_cast<int>(TProperty::Visible)));
    return steps;
  };
  // The form comes first with 8 entries, then the panel and the bar with 9 each, the ninth being
  // their visibility: 26 in all.
  std::vector<std::string> expected = told(false);
  for (int i = 0; i < 2; ++i) {
    const auto steps = told(true);
    expected.insert(expected.end(), steps.begin(), steps.end());
  }
  EXPECT_EQ(log, expected);

  // Panel widths and the grip reach an existing window.
  log.clear();
  // Two entries come from the three calls: new widths log Panels, the first SetSizeGrip(false)
  // logs Panels too, and the second changes nothing and stays silent.
  bar->SetPanelWidths({60, 160});
  bar->SetSizeGrip(false);
  bar->SetSizeGrip(false);
  const std::string panels = "Changed:" + std::to_string(static_cast<int>(TProperty::Panels));
  EXPECT_EQ(log, (std::vector<std::string>{panels, panels}));
  form.CreateHandle();  // windows that exist are not made again
  EXPECT_EQ(log.size(), 2u);
}
