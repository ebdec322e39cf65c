// The page's message boxes (alert, confirm) as the program shows them through its OLE site:
// asked for by the control through IDocHostShowUI, shown owned by the main window with the
// page's text and the program's title, answered with the button pressed. Wine has no HTML
// engine, so no page calls the site here: the tests call it directly, as the control would.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Forms.h"
#include "Input.h"
#include "platform/Backend.h"
#include "platform/win32/Com.h"
#include "platform/win32/OleContainer.h"
#include "platform/win32/PageMessage.h"
#include "platform/win32/WindowPeer.h"
#include "toolkit/Application.h"

namespace {

using platform::win32::ComPtr;
using platform::win32::OleSite;

// The title every box of the program carries: the name of this test program.
const std::wstring kTitle = L"window_tests";

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// A message box of this process, visible.
HWND FindBox() {
  struct Search {
    DWORD process;
    HWND found;
  } search{GetCurrentProcessId(), nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->process && IsWindowVisible(window) && ClassOf(window) == L"#32770") {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// What a box showed while it was up.
struct Seen {
  bool found = false;
  HWND owner = nullptr;
  // The key path's sign of a modal loop: the main window is disabled.
  bool mainEnabled = true;
  bool topmost = false;
  std::wstring caption;
  std::vector<std::wstring> texts;
  std::set<int> buttons;
  int defaultButton = 0;
};

Seen Look(HWND box, HWND main) {
  Seen seen;
  seen.found = true;
  seen.owner = GetWindow(box, GW_OWNER);
  seen.mainEnabled = IsWindowEnabled(main) != FALSE;
  seen.topmost = (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  seen.caption = TextOf(box);
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    if (ClassOf(child) == L"Button") {
      seen.buttons.insert(GetDlgCtrlID(child));
      // The one Enter presses.
      if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        seen.defaultButton = GetDlgCtrlID(child);
      }
    }
    if (ClassOf(child) == L"Static" && !TextOf(child).empty()) seen.texts.push_back(TextOf(child));
  }
  return seen;
}

// Waits on another thread for the box the calling thread shows, reads it, then answers it by
// posting the button's command to it, as a click would.
class Answerer {
 public:
  Answerer(HWND main, int button)
      : thread_([this, main, button] {
          HWND box = nullptr;
          while (!stop_ && !(box = FindBox())) Sleep(10);
          if (!box) return;
          // Its buttons exist once it is visible; read before it goes.
          seen_ = Look(box, main);
          PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                       reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
        }) {}
  ~Answerer() { Stop(); }
  // Once the call under test has returned: no box is coming any more.
  const Seen& Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  std::atomic<bool> stop_{false};
  Seen seen_;
  std::thread thread_;
};

// A main window with the browser's host window inside it, as the program has them.
class Windows {
 public:
  Windows() {
    main_ = CreateWindowExW(0, L"Static", L"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 500,
                            300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    panel_ = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 480, 260, main_,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    host_ = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 10, 10, 400, 200, panel_,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~Windows() { DestroyWindow(main_); }
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;
  HWND main() const { return main_; }
  HWND host() const { return host_; }

 private:
  HWND main_, panel_, host_;
};

ComPtr<IDocHostShowUI> ShowUiOf(IOleClientSite* site) {
  ComPtr<IDocHostShowUI> show;
  site->QueryInterface(__uuidof(IDocHostShowUI), reinterpret_cast<void**>(show.Put()));
  return show;
}

TEST(PageMessageStyle, KeepsTheButtonsIconDefaultAndReadingOrderAndMakesItModalToTheProgram) {
  const struct {
    DWORD asked;
    UINT shown;
  } cases[] = {
      // alert and confirm, as the control asks for them
      {MB_OK | MB_ICONEXCLAMATION, MB_OK | MB_ICONEXCLAMATION},
      {MB_OKCANCEL | MB_ICONQUESTION, MB_OKCANCEL | MB_ICONQUESTION},
      {MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3,
       MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3},
      {MB_RETRYCANCEL | MB_RIGHT | MB_RTLREADING, MB_RETRYCANCEL | MB_RIGHT | MB_RTLREADING},
      // modal to the main window alone, under other programs' windows, without help
      {MB_OK | MB_SYSTEMMODAL, MB_OK | MB_APPLMODAL},
      {MB_OKCANCEL | MB_TASKMODAL | MB_ICONSTOP, MB_OKCANCEL | MB_ICONSTOP},
      {MB_YESNO | MB_TOPMOST | MB_SETFOREGROUND, MB_YESNO | MB_SETFOREGROUND},
      {MB_OK | MB_HELP, MB_OK},
      {MB_OK | MB_SERVICE_NOTIFICATION, MB_OK},
      {MB_OK | MB_DEFAULT_DESKTOP_ONLY | MB_NOFOCUS, MB_OK},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::win32::PageMessageStyle(c.asked), c.shown) << std::hex << c.asked;
  }
}

TEST(PageMessages, TheSiteGivesTheControlIDocHostShowUIOfTheSameObject) {
  const int before = OleSite::Live();
  {
    auto site = ComPtr<OleSite>::Adopt(new OleSite(nullptr));
    IOleClientSite* client = site.Get();
    auto show = ShowUiOf(client);
    ASSERT_TRUE(show);
    ComPtr<IUnknown> viaShow = show.As<IUnknown>(IID_IUnknown);
    ComPtr<IUnknown> viaClient = site.As<IUnknown>(IID_IUnknown);
    EXPECT_EQ(viaShow.Get(), viaClient.Get());
    // And back: the control may ask the message interface for the site's others.
    EXPECT_TRUE(show.As<IOleInPlaceSite>(IID_IOleInPlaceSite));
  }
  // Every reference handed out was counted and given back.
  EXPECT_EQ(OleSite::Live(), before);
}

TEST(PageMessages, WithoutAWindowTheControlShowsItsOwnAndNoBoxOfOursComesUp) {
  auto site = ComPtr<OleSite>::Adopt(new OleSite(nullptr));
  auto show = ShowUiOf(site.Get());
  ASSERT_TRUE(show);
  wchar_t text[] = L"Donated.";
  LRESULT result = -1;
  Answerer answerer(GetDesktopWindow(), IDOK);
  EXPECT_EQ(show->ShowMessage(nullptr, text, nullptr, MB_OK, nullptr, 0, &result), S_FALSE);
  EXPECT_FALSE(answerer.Stop().found);
  EXPECT_EQ(show->ShowMessage(nullptr, text, nullptr, MB_OK, nullptr, 0, nullptr), E_POINTER);
  EXPECT_EQ(show->ShowHelp(nullptr, nullptr, 0, 0, POINT{}, nullptr), S_FALSE);
}

TEST(PageMessages, AnAlertOrConfirmIsABoxOfTheMainWindowsWithThePagesTextAndThePressedButton) {
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  Windows windows;
  auto site = ComPtr<OleSite>::Adopt(new OleSite(windows.host()));
  auto show = ShowUiOf(site.Get());
  ASSERT_TRUE(show);

  const struct {
    const char* name;
    DWORD type;
    int press;
    std::set<int> buttons;
    int defaultButton;
  } cases[] = {
      {"alert", MB_OK | MB_ICONEXCLAMATION, IDOK, {IDOK}, IDOK},
      {"confirm, OK", MB_OKCANCEL | MB_ICONQUESTION, IDOK, {IDOK, IDCANCEL}, IDOK},
      {"confirm, Cancel", MB_OKCANCEL | MB_ICONQUESTION, IDCANCEL, {IDOK, IDCANCEL}, IDOK},
      // What the box would not honour: no help button, not above other programs.
      {"question, No",
       MB_YESNO | MB_DEFBUTTON2 | MB_HELP | MB_SYSTEMMODAL | MB_TOPMOST,
       IDNO,
       {IDYES, IDNO},
       IDNO},
  };
  for (const auto& c : cases) {
    wchar_t text[] = L"Documento 1234 doado.";
    wchar_t caption[] = L"Message from the page";
    LRESULT result = 0;
    Answerer answerer(windows.main(), c.press);
    const HRESULT hr =
        show->ShowMessage(windows.host(), text, caption, c.type, nullptr, 0, &result);
    const Seen& seen = answerer.Stop();
    EXPECT_EQ(hr, S_OK) << c.name;
    EXPECT_EQ(result, c.press) << c.name;
    ASSERT_TRUE(seen.found) << c.name;
    EXPECT_EQ(seen.owner, windows.main()) << c.name;
    EXPECT_FALSE(seen.mainEnabled) << c.name;
    EXPECT_FALSE(seen.topmost) << c.name;
    EXPECT_EQ(seen.caption, kTitle) << c.name;
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), std::wstring(text)), seen.texts.end())
        << c.name;
    EXPECT_EQ(seen.buttons, c.buttons) << c.name;
    EXPECT_EQ(seen.defaultButton, c.defaultButton) << c.name;
    EXPECT_TRUE(IsWindowEnabled(windows.main())) << c.name;
  }
}

// The page's confirm comes up inside a click in the program's own loop; Enter typed into it
// answers it and never reaches the program's filter, where it would donate.
class ClickForm : public EditAndButtonForm {
 public:
  ClickForm() : EditAndButtonForm(u"Doar") {}
};

TEST(PageMessages, EnterInTheBoxAnswersItAndNeverReachesTheFilter) {
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  ClickForm* form = nullptr;
  app.CreateForm(form);
  std::mutex mutex;
  std::vector<std::string> log;
  auto add = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(what);
  };
  auto take = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(log, {});
  };
  app.OnMessage = [&](toolkit::TMsg& msg, bool&) {
    if (msg.message == toolkit::WmKeyDown && msg.wParam == toolkit::VkReturn) add("filter");
  };
  form->Button->OnClick = [&](toolkit::TObject*) {
    // As the control calls its site from inside a page's click handler.
    auto site = ComPtr<OleSite>::Adopt(new OleSite(HandleOf(*form->Button)));
    wchar_t text[] = L"Doar o documento?";
    LRESULT result = 0;
    const HRESULT hr = ShowUiOf(site.Get())
                           ->ShowMessage(HandleOf(*form->Button), text, nullptr,
                                         MB_OKCANCEL | MB_ICONQUESTION, nullptr, 0, &result);
    add("confirm " + std::to_string(hr) + " " + std::to_string(result));
  };

  std::vector<std::string> afterBox, afterEdit;
  Seen seen;
  HWND mainWindow = nullptr;
  bool boxHasTheFocus = false;
  std::thread typist([&] {
    HWND window = WaitForMainWindow();
    if (!window) return;
    mainWindow = window;
    HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
    HWND button = FindWindowExW(window, nullptr, L"Button", L"Doar");
    Click(button);
    HWND box = nullptr;
    if (WaitFor([&] { return (box = FindBox()) != nullptr; }, 10000)) {
      WaitFor([&] { return GetForegroundWindow() == box; }, 5000);
      seen = Look(box, window);
      // The keys typed now go to the box's own loop.
      boxHasTheFocus = IsChild(box, FocusOf(box)) != FALSE;
      SendKeys({}, VK_RETURN);
      WaitFor([&] { return !IsWindow(box); }, 10000);
    }
    // Answered once the loop is back for its next message: the click has returned.
    SendMessageW(window, WM_NULL, 0, 0);
    afterBox = take();
    // The filter sees an Enter typed into the program's own window.
    Click(edit);
    WaitFor([&] { return FocusOf(window) == edit; }, 10000);
    SendKeys({}, VK_RETURN);
    WaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(mutex);
          return !log.empty();
        },
        10000);
    SendMessageW(window, WM_NULL, 0, 0);
    afterEdit = take();
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  app.Run();
  typist.join();

  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.owner, mainWindow);
  EXPECT_FALSE(seen.mainEnabled);
  EXPECT_TRUE(boxHasTheFocus);
  // Enter pressed the box's default button, OK: no "filter" before or after it.
  EXPECT_EQ(afterBox, (std::vector<std::string>{"confirm 0 " + std::to_string(IDOK)}));
  EXPECT_EQ(afterEdit, (std::vector<std::string>{"filter"}));
}

}  // namespace
