// The main window: start-up, layout, and the browser front end's handlers.
#include <gtest/gtest.h>

#include "Fixture.h"
#include "HomePage.h"

using toolkit::TRect;
using Strings = std::vector<std::string>;

// Adds nothing to the base fixture. The window is created but not yet run, so a test sees the
// state FormCreate left until it calls app->Run() itself; FrontEnd further down begins after that
// call.
class StartUp : public WithMainWindow {};

TEST_F(StartUp, CreationDisarmsTheTimerFillsTheAddressAndSilencesTheBrowser) {
  // The timer runs from its creation, as timers are enabled by default, until FormCreate.
  EXPECT_EQ(Journal(), (Strings{"Initialize", "Timer:on", "Timer:off", "Silent:true"}));
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_EQ(form->Edit1->Text(), HomePageUrl);
  // Whatever address the build was configured with.
  EXPECT_EQ(HomePageUrl, VARQUELO_HOME_PAGE_URL);
  EXPECT_TRUE(form->WebBrowser1->Silent());
  EXPECT_TRUE(static_cast<bool>(app->OnMessage));
  EXPECT_EQ(form->Caption(), u"Form6");
  EXPECT_EQ(form->WindowState, toolkit::TWindowState::Maximized);
  EXPECT_TRUE(form->BtnVoltar->Enabled());
  EXPECT_TRUE(form->BtnAvancar->Enabled());
  EXPECT_TRUE(form->ProgressBar1->Visible());
  EXPECT_EQ(form->ProgressBar1->Position(), 0);
  EXPECT_EQ(form->Timer1->Interval(), 1000u);
}

TEST_F(StartUp, ShowingArmsTheTimerThenMaximisesWhichPlacesTheProgressBar) {
  // Dropping the entries made during creation leaves only what Run causes in the comparison below.
  backend.journal.Clear();
  EXPECT_EQ(form->ProgressBar1->Parent(), form);
  app->Run();
  // The timer is armed before the window is shown, and both come before the message loop starts.
  EXPECT_EQ(Journal(), (Strings{"Timer:on", "Show:maximised", "Loop"}));
  EXPECT_EQ(form->ProgressBar1->Parent(), form->StatusBar1);
  // The right edge is the status bar panel's, 202, less the five pixels ProgressBarBounds leaves
  // free.
  EXPECT_EQ(form->ProgressBar1->BoundsRect(), (TRect{52, 2, 197, 19}));
  // These are the bounds Layout6 expects for a client area of 1600 by 900, so maximising has
  // already resized the window by the time Run returns.
  EXPECT_EQ(form->WebBrowser1->BoundsRect(), (TRect{8, 104, 1592, 875}));
}

TEST_F(StartUp, SiblingsAreMadeInTheLayoutsTabOrder) {
  // Tab follows the order in which siblings were made, on both platforms.
  using Order = std::vector<std::pair<toolkit::TControl*, int>>;
  // Pairs each child with its tab number in the order Controls() returns them, so one comparison
  // checks both the sequence and the numbers. StatusBar1 and Label1 report -1; on the form the
  // numbers go 0, -1, 2, 3, so StatusBar1's position still uses up a place.
  const auto order = [](const toolkit::TWinControl& parent) {
    Order found;
    for (toolkit::TControl* child : parent.Controls()) found.push_back({child, child->TabOrder()});
    return found;
  };
  EXPECT_EQ(order(*form), (Order{{form->WebBrowser1, 0},
                                 {form->StatusBar1, -1},
                                 {form->Panel1, 2},
                                 {form->ProgressBar1, 3}}));
  EXPECT_EQ(order(*form->Panel1), (Order{{form->Label1, -1},
                                         {form->Edit1, 0},
                                         {form->BtnNavegar, 1},
                                         {form->BtnVoltar, 2},
                                         {form->BtnAvancar, 3}}));
}

TEST_F(StartUp, ShowArmsTheTimerWhichNavigatesOnceToTheAddressAsItThenStands) {
  app->Run();
  EXPECT_TRUE(form->Timer1->Enabled());
  // The edit comes after the timer was armed and before it fires, which shows that the address is
  // read at the tick and not remembered from FormShow.
  form->Edit1->UserEdited(u"http://127.0.0.1:8347/doacao");
  backend.journal.Clear();
  form->Timer1->Tick();
  EXPECT_EQ(Journal(), (Strings{"Timer:off", "Navigate:http://127.0.0.1:8347/doacao"}));
  form->Timer1->Tick();  // disabled: no second navigation
  EXPECT_EQ(Journal().size(), 2u);
}

TEST_F(StartUp, ArmingAnArmedTimerChangesNothing) {
  app->Run();
  backend.journal.Clear();
  // Calls the handler a second time by hand. Enabling a timer that is already enabled must not
  // reach the backend, or the journal would hold another Timer:on.
  form->FormShow(form);
  EXPECT_TRUE(Journal().empty());
}

TEST_F(StartUp, AFailedStartNavigationIsReportedAndNotRetried) {
  app->Run();
  backend.browser.refuseNavigate = true;
  // Guard turns the refused navigation into a report instead of letting it end the test. The timer
  // is switched off before navigating, so it stays off after the failure and no later tick tries
  // again.
  app->Guard([&] { form->Timer1->Tick(); });
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_EQ(Texts(), (Strings{"Navigation refused."}));
  ASSERT_EQ(backend.reports.size(), 1u);
  EXPECT_EQ(backend.reports[0].title, u"varquelo");
}

// Silencing the browser fails after the timer was disarmed and the address filled, so both of
// those still hold. The error is reported once, and Run then shows the window and arms the timer
// as usual.
TEST(StartUpFailure, AnErrorInCreationSkipsTheRestAndTheWindowStillShows) {
  fake::FakeBackend backend;
  backend.browser.refuseSilent = true;
  {
    toolkit::TApplication app(backend);
    app.Initialize();
    app.CreateForm(Form6);
    EXPECT_FALSE(Form6->Timer1->Enabled());
    EXPECT_EQ(Form6->Edit1->Text(), HomePageUrl);
    ASSERT_EQ(backend.reports.size(), 1u);
    EXPECT_EQ(fake::Utf8(backend.reports[0].text), "Silent refused.");
    app.Run();
    EXPECT_TRUE(Form6->Timer1->Enabled());
  }
  // Form6 outlives the application that created the form, so it is cleared once the inner block
  // has destroyed that application.
  Form6 = nullptr;
}

TEST(StartUpFailure, MinimisedOnlyForTheMinimisedNotActivatedShowCommand) {
  for (int command : {0, 1, 2, 3, 6, 7, 10}) {
    fake::FakeBackend backend;
    backend.showCommand = command;
    toolkit::TApplication app(backend);
    app.CreateForm(Form6);
    // Even for command 7 the state is still maximised here: the show command takes effect in Run,
    // not when the form is created.
    EXPECT_EQ(Form6->WindowState, toolkit::TWindowState::Maximized) << command;
    app.Run();
    EXPECT_EQ(Form6->WindowState,
              command == 7 ? toolkit::TWindowState::Minimized : toolkit::TWindowState::Maximized)
        << command;
    // The last journal entry is the message loop's, so the show is the one before it.
    EXPECT_EQ(backend.journal.entries.at(backend.journal.entries.size() - 2),
              command == 7 ? "Show:minimised" : "Show:maximised")
        << command;
  }
  Form6 = nullptr;
}

TEST(LayoutScaling, PositionsSizesAndFontFollowTheScreenDensity) {
  // Each row is the 96 ppi layout multiplied by ppi / 96, halves rounded away from zero. At 144,
  // the edit's right edge 305 gives 457.5 and so 458, and the font height -11 gives -16.5 and so
  // -17; at 120, the button's top 30 gives 37.5 and so 38.
  const struct {
    int ppi;
    TRect edit, browser, navegar;
    int font;
  } cases[] = {
      {96, {16, 32, 305, 53}, {8, 104, 1145, 675}, {308, 30, 333, 55}, -11},
      {120, {20, 40, 381, 66}, {10, 130, 1431, 844}, {385, 38, 416, 69}, -14},
      {144, {24, 48, 458, 80}, {12, 156, 1718, 1013}, {462, 45, 500, 83}, -17},
      {192, {32, 64, 610, 106}, {16, 208, 2290, 1350}, {616, 60, 666, 110}, -22},
  };
  for (const auto& c : cases) {
    fake::FakeBackend backend;
    backend.pixelsPerInch = c.ppi;
    toolkit::TApplication app(backend);
    app.CreateForm(Form6);
    EXPECT_EQ(Form6->Edit1->BoundsRect(), c.edit) << c.ppi;
    EXPECT_EQ(Form6->WebBrowser1->BoundsRect(), c.browser) << c.ppi;
    EXPECT_EQ(Form6->BtnNavegar->BoundsRect(), c.navegar) << c.ppi;
    EXPECT_EQ(Form6->Font().Height, c.font) << c.ppi;
    EXPECT_EQ(Form6->StatusBar1->PanelWidths()[1], toolkit::MulDiv(150, c.ppi, 96)) << c.ppi;
    EXPECT_EQ(Form6->ClientWidth(), toolkit::MulDiv(1153, c.ppi, 96)) << c.ppi;
    // Scaling is part of building the window, not a resize of it: FormResize has not run.
    EXPECT_EQ(Form6->ProgressBar1->Parent(), Form6) << c.ppi;
    EXPECT_EQ(Form6->ProgressBar1->Left(), toolkit::MulDiv(995, c.ppi, 96)) << c.ppi;
    EXPECT_FALSE(Form6->Timer1->Enabled()) << c.ppi;
    app.Run();
    // Showing the window is what first resizes it, and that moves the bar from the form into the
    // status bar.
    EXPECT_EQ(Form6->ProgressBar1->Parent(), Form6->StatusBar1) << c.ppi;
  }
  Form6 = nullptr;
}

class Layout6 : public WithMainWindow {};

TEST_F(Layout6, TheBrowserAndPanelFollowTheWindowAndTheStatusBarStaysAtTheBottom) {
  // The browser keeps margins of 8 at the right and 25 at the bottom, 1592 and 875 here. The panel
  // stretches in width only, the status bar keeps its height of 19 against the bottom edge, and
  // the edit does not move.
  form->ClientResizedByPeer(1600, 900);
  EXPECT_EQ(form->WebBrowser1->BoundsRect(), (TRect{8, 104, 1592, 875}));
  EXPECT_EQ(form->Panel1->BoundsRect(), (TRect{8, 8, 1592, 89}));
  EXPECT_EQ(form->StatusBar1->BoundsRect(), (TRect{0, 881, 1600, 900}));
  EXPECT_EQ(form->Edit1->BoundsRect(), (TRect{16, 32, 305, 53}));
}

TEST(ProgressRule, PositionAndVisibilityFromTheEnginesFigures) {
  // The position is progress * 100 / max, and the bar shows only when progress is above 0 and max
  // above 1; otherwise the position is 1 and the bar hidden. 21474836 * 100 is the last product
  // within 32 bits, so the next row needs wider arithmetic. In the last row the result,
  // 107374182350, is held at the largest 32-bit value.
  const struct {
    std::int32_t progress, max;
    TProgressView view;
  } cases[] = {
      {50, 200, {25, true}},
      {1, 3, {33, true}},
      {1, 2, {50, true}},
      {200, 200, {100, true}},
      {300, 200, {150, true}},  // past the end: passed on as it is
      {0, 200, {1, false}},
      {-1, 200, {1, false}},
      {5, 1, {1, false}},
      {5, 0, {1, false}},
      {5, -4, {1, false}},
      {21474836, 21474836, {100, true}},
      {21474837, 100000000, {21, true}},  // the product no longer fits 32 bits
      {2147483647, 2, {2147483647, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressView(c.progress, c.max), c.view) << c.progress << "/" << c.max;
  }
}

TEST(ProgressBarBounds, CoversThePanelButItsLastFivePixels) {
  EXPECT_EQ(ProgressBarBounds({52, 2, 202, 19}), (TRect{52, 2, 197, 19}));
  // A panel exactly five pixels wide leaves a bar of no width.
  EXPECT_EQ(ProgressBarBounds({0, 0, 5, 10}), (TRect{0, 0, 0, 10}));
}

// The window as the user sees it: shown, maximised, the message loop running.
class FrontEnd : public WithMainWindow {
 protected:
  // Replaces the base's set-up, so it has to call Start() itself before Run. The journal is
  // cleared last, and the tests see only the entries they cause.
  void SetUp() override {
    Start();
    app->Run();
    backend.journal.Clear();
  }
};

TEST_F(FrontEnd, ProgressSetsPositionBeforeVisibility) {
  form->WebBrowser1->FireProgressChange(50, 200);
  EXPECT_EQ(form->ProgressBar1->Position(), 25);
  EXPECT_TRUE(form->ProgressBar1->Visible());
  form->WebBrowser1->FireProgressChange(0, 200);
  EXPECT_EQ(form->ProgressBar1->Position(), 1);
  EXPECT_FALSE(form->ProgressBar1->Visible());
}

TEST_F(FrontEnd, ResizingPutsTheBarIntoTheStatusBarsMiddlePanel) {
  form->ClientResizedByPeer(1400, 800);
  EXPECT_EQ(form->ProgressBar1->Parent(), form->StatusBar1);
  EXPECT_EQ(form->ProgressBar1->BoundsRect(), (TRect{52, 2, 197, 19}));
  // The panel's rectangle is asked for again at each resize, so a moved panel takes the bar with
  // it: 260 less 5 gives 255.
  backend.panelRect = TRect{60, 3, 260, 22};
  form->ClientResizedByPeer(1000, 700);
  EXPECT_EQ(form->ProgressBar1->BoundsRect(), (TRect{60, 3, 255, 22}));
}

// Built on StartUp because the rectangle has to be missing before the window is first shown;
// FrontEnd's set-up would already have moved the bar into the status bar.
TEST_F(StartUp, WithoutAPanelRectangleTheBarStaysWhereItIs) {
  backend.panelRect.reset();
  app->Run();
  form->ClientResizedByPeer(1400, 800);
  EXPECT_EQ(form->ProgressBar1->Parent(), form);
  EXPECT_EQ(form->ProgressBar1->BoundsRect(), (TRect{995, 8, 1145, 25}));
}

TEST_F(FrontEnd, CommandStatesDriveTheHistoryButtons) {
  // The rows build on one another, starting with both buttons enabled. Command 1 sets the forward
  // button and 2 the back button; 3, -1 and 0 change neither, so those rows repeat the states
  // before them.
  const struct {
    std::int32_t command;
    bool enable;
    bool back, forward;
  } steps[] = {
      {2, false, false, true},  {1, false, false, false}, {3, true, false, false},
      {-1, true, false, false}, {1, true, false, true},   {2, true, true, true},
      {0, false, true, true},
  };
  for (const auto& s : steps) {
    form->WebBrowser1->FireCommandStateChange(s.command, s.enable);
    EXPECT_EQ(form->BtnVoltar->Enabled(), s.back) << s.command;
    EXPECT_EQ(form->BtnAvancar->Enabled(), s.forward) << s.command;
  }
}

TEST_F(FrontEnd, EveryAnnouncedNavigationShowsInTheAddressBox) {
  form->Edit1->UserEdited(u"half typed");
  // Addresses arrive as variants and are converted to text: an empty variant clears the box and
  // numbers are written out. The false result lets the navigation go on.
  const struct {
    OleVariant url;
    std::u16string shown;
  } cases[] = {
      {std::u16string(u"http://127.0.0.1:8347/quadros"), u"http://127.0.0.1:8347/quadros"},
      {std::u16string(u"http://127.0.0.1:8347/quadro-interno"),
       u"http://127.0.0.1:8347/quadro-interno"},
      {browser::VarEmpty{}, u""},
      {std::int32_t{12}, u"12"},
      {2.5, u"2.5"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(form->WebBrowser1->FireBeforeNavigate2(c.url));
    EXPECT_EQ(form->Edit1->Text(), c.shown);
  }
  EXPECT_TRUE(backend.reports.empty());
}

// Unlike an empty variant, a null one has no text form. The conversion fails before the box is
// assigned, so the old text stays, and the error is reported without a Guard around the call.
TEST_F(FrontEnd, ANullAddressIsReportedAndTheNavigationGoesOn) {
  form->Edit1->UserEdited(u"kept");
  EXPECT_FALSE(form->WebBrowser1->FireBeforeNavigate2(browser::VarNull{}));
  EXPECT_EQ(form->Edit1->Text(), u"kept");
  ASSERT_EQ(backend.reports.size(), 1u);
  EXPECT_EQ(fake::Utf8(backend.reports[0].text),
            "Could not convert variant of type (Null) into type (String)");
}

TEST_F(FrontEnd, TheCaptionFollowsTheTitleAnEmptyOneIncluded) {
  form->WebBrowser1->FireTitleChange(u"Doação de documentos");
  EXPECT_EQ(form->Caption(), u"Doação de documentos");
  form->WebBrowser1->FireTitleChange(u"");
  EXPECT_EQ(form->Caption(), u"");
}

TEST_F(FrontEnd, EnterInTheAddressBoxNavigatesAndLeavesTheKey) {
  form->Edit1->UserEdited(u"127.0.0.1:8347/pagina/2");
  backend.journal.Clear();
  for (std::uint16_t key : {std::uint16_t{0x41}, std::uint16_t{0x0D}, std::uint16_t{0x1B}}) {
    // KeyDown can change the key it is handed, so each round passes a copy and checks that it
    // comes back unchanged, Enter included. Only Enter, 0x0D, may add a navigation to the journal.
    std::uint16_t k = key;
    form->Edit1->KeyDown(k, {false, key == 0x0D, false});
    EXPECT_EQ(k, key);
  }
  EXPECT_EQ(Journal(), (Strings{"Navigate:127.0.0.1:8347/pagina/2"}));
}

TEST_F(FrontEnd, ButtonsNavigateAndTheirRefusalsAreReported) {
  // An empty address is handed to the browser as it is; the button does not hold it back.
  form->Edit1->UserEdited(u"");
  backend.journal.Clear();
  form->BtnNavegar->Click();
  form->BtnVoltar->Click();
  form->BtnAvancar->Click();
  EXPECT_EQ(Journal(), (Strings{"Navigate:", "GoBack", "GoForward"}));

  backend.browser.refuseHistory = true;
  app->Guard([&] { form->BtnAvancar->Click(); });
  app->Guard([&] { form->BtnVoltar->Click(); });
  EXPECT_EQ(Texts(), (Strings{"No history.", "No history."}));
  // A refused step through the history does not disable the button; its state follows the
  // browser's command events.
  EXPECT_TRUE(form->BtnAvancar->Enabled());
  EXPECT_EQ(form->Edit1->Text(), u"");
}
