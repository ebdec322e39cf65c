// The real Win32 layer in this process: a window of the layer's own controls whose loop runs
// while a second thread types on it with real input, and what is left of its windows once it
// has closed; and the status bar's notices.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Forms.h"
#include "Input.h"
#include "platform/Backend.h"
#include "platform/win32/Notice.h"
#include "platform/win32/WindowPeer.h"
#include "toolkit/Application.h"

namespace {

using Strings = std::vector<std::string>;

// What the loop's filter and the button saw, in order; the typing thread reads it.
class Seen {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(what);
  }
  Strings Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(events_, {});
  }
  bool Has(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(events_.begin(), events_.end(), what) != events_.end();
  }

 private:
  std::mutex mutex_;
  Strings events_;
};

Seen* seen = nullptr;

class KeysForm : public EditAndButtonForm {
 public:
  KeysForm() : EditAndButtonForm(u"Go") {
    Button->OnClick = [](toolkit::TObject*) { seen->Add("click"); };
  }
};

TEST(RealWindow, EnterOnAFocusedButtonRunsTheFilterFirstThenPressesItWithoutShiftOrCtrl) {
  Seen log;
  seen = &log;
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  KeysForm* form = nullptr;
  app.CreateForm(form);
  app.OnMessage = [&](toolkit::TMsg& msg, bool&) {
    if (msg.message == toolkit::WmKeyDown && msg.wParam == toolkit::VkReturn) log.Add("filter");
  };

  const struct {
    const char* name;
    bool byTab;
    std::vector<WORD> held;
    Strings expected;
  } cases[] = {
      {"mouse, Enter", false, {}, {"filter", "click"}},
      {"mouse, Shift+Enter", false, {VK_SHIFT}, {"filter"}},
      {"Tab, Enter", true, {}, {"filter", "click"}},
      {"Tab, Ctrl+Enter", true, {VK_CONTROL}, {"filter"}},
  };
  std::vector<Strings> got;
  HWND window = nullptr, edit = nullptr, button = nullptr;
  // Types on the window while the loop runs, then closes it.
  std::thread typist([&] {
    if (!WaitFor([&] { return (window = FindWindowW(L"VarqueloForm", nullptr)) != nullptr; },
                 10000)) {
      return;
    }
    WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 10000);
    edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
    button = FindWindowExW(window, nullptr, L"Button", L"Go");
    RECT frame;
    GetWindowRect(edit, &frame);
    const POINT away = {frame.left + 2, frame.bottom + 40};
    for (const auto& c : cases) {
      Click(edit);
      WaitFor([&] { return FocusOf(window) == edit; }, 10000);
      if (c.byTab) {
        SendKeys({}, VK_TAB);
      } else {
        PressAndLeave(button, away);
      }
      WaitFor([&] { return FocusOf(window) == button; }, 10000);
      log.Take();
      SendKeys(c.held, VK_RETURN);
      WaitFor([&] { return log.Has("filter"); }, 10000);
      // Answered once the loop is back for its next message: the key has been handled whole.
      SendMessageW(window, WM_NULL, 0, 0);
      got.push_back(log.Take());
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  app.Run();
  typist.join();

  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], cases[i].expected) << cases[i].name;
  // The system destroyed the children with the main window: their peers let go of the handles,
  // which may name other windows from now on.
  EXPECT_FALSE(IsWindow(edit) || IsWindow(button));
  EXPECT_EQ(HandleOf(*form->Edit), nullptr);
  EXPECT_EQ(HandleOf(*form->Button), nullptr);
  EXPECT_EQ(HandleOf(*form), nullptr);
  seen = nullptr;
}

// A message box the program shows (a page's notice) runs the system's own loop, which hands each
// message to the key path first. A scan the operator starts under it (keys closer together than
// a scanner's gap) is kept from the box; a key the person types alone reaches it a moment later.
TEST(RealWindow, AScanTypedUnderAMessageBoxIsKeptFromItAndAPersonsKeyReachesIt) {
  Seen log;
  seen = &log;
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  KeysForm* form = nullptr;
  app.CreateForm(form);
  int answer = 0;
  form->Button->OnClick = [&](toolkit::TObject*) {
    answer = MessageBoxW(HandleOf(*form), L"Answer?", L"Notice", MB_YESNO | MB_APPLMODAL);
  };
  std::thread typist([&] {
    HWND window = nullptr;
    if (!WaitFor([&] { return (window = FindWindowW(L"VarqueloForm", nullptr)) != nullptr; },
                 10000)) {
      return;
    }
    WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 10000);
    Click(FindWindowExW(window, nullptr, L"Button", L"Go"));
    HWND box = nullptr;
    WaitFor(
        [&] {
          box = FindWindowW(nullptr, L"Notice");
          return box && IsWindowVisible(box);
        },
        10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Yes, then No, as a scanner types them: neither may answer the box.
    SendKeys({}, 'Y');
    SendKeys({}, 'N');
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    log.Add(IsWindow(box) && IsWindowVisible(box) ? "box stayed" : "box answered by the scan");
    // The person's answer, alone.
    SendKeys({}, 'N');
    WaitFor([&] { return !IsWindow(box); }, 10000);
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  app.Run();
  typist.join();
  EXPECT_TRUE(log.Has("box stayed"));
  EXPECT_EQ(answer, IDNO);
  seen = nullptr;
}

class BarForm : public toolkit::TForm {
 public:
  BarForm() {
    SetClientSize(400, 120);
    Bar = Create<toolkit::TStatusBar>(this);
    Bar->SetBounds(0, 100, 400, 20);
    Bar->SetPanelWidths({50, 150, 50});
  }
  toolkit::TStatusBar* Bar;
};

std::u16string PartText(HWND bar, int part) {
  const LRESULT length = SendMessageW(bar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0);
  std::u16string text(LOWORD(length), u'\0');
  std::vector<wchar_t> buffer(text.size() + 1);
  SendMessageW(bar, SB_GETTEXTW, static_cast<WPARAM>(part),
               reinterpret_cast<LPARAM>(buffer.data()));
  return std::u16string(buffer.begin(), buffer.begin() + static_cast<long>(text.size()));
}

std::vector<int> PartEdges(HWND bar) {
  std::vector<int> edges(16);
  const auto parts =
      SendMessageW(bar, SB_GETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  edges.resize(static_cast<std::size_t>(parts));
  return edges;
}

TEST(RealWindow, NoticesGoInTheStatusBarsFreePartAfterItsPanelsWhichKeepTheirPlaces) {
  using platform::win32::ClearNotice;
  using platform::win32::ShowNotice;
  const std::u16string late = u"The page did not answer in time";
  {
    auto backend = platform::CreateBackend();
    toolkit::TApplication app(*backend);
    app.Initialize();
    // Told before the bar exists: shown once it does.
    ShowNotice(u"early");
    BarForm* form = nullptr;
    app.CreateForm(form);
    form->CreateHandle();
    HWND bar = HandleOf(*form->Bar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(PartEdges(bar), (std::vector<int>{50, 200, 250, -1}));
    EXPECT_EQ(PartText(bar, 3), u"early");

    ShowNotice(late);
    EXPECT_EQ(PartText(bar, 3), late);
    for (int panel = 0; panel < 3; ++panel) EXPECT_EQ(PartText(bar, panel), u"") << panel;

    // Other panels: the notice moves to the new free part.
    form->Bar->SetPanelWidths({60, 60});
    EXPECT_EQ(PartEdges(bar), (std::vector<int>{60, 120, -1}));
    EXPECT_EQ(PartText(bar, 2), late);

    ClearNotice();
    EXPECT_EQ(PartText(bar, 2), u"");
  }
  // The bar is gone with its window: a notice now goes nowhere, and harms nothing.
  ShowNotice(late);
  ClearNotice();
}

}  // namespace
