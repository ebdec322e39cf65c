// The real Win32 layer in this process: a window of the layer's own controls whose loop runs
// while a second thread types on it with real input, and what is left of its windows once it
// has closed; what of the donation's Enter reaches the real browser control's window; and the
// status bar's notices.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FakePage.h"
#include "Forms.h"
#include "Input.h"
#include "browser/WebBrowser.h"
#include "platform/Backend.h"
#include "platform/win32/Automation.h"
#include "platform/win32/Browser.h"
#include "platform/win32/BrowserEvents.h"
#include "platform/win32/Notice.h"
#include "platform/win32/WindowPeer.h"
#include "toolkit/Application.h"

namespace {

using Strings = std::vector<std::string>;

Journal* seen = nullptr;

class KeysForm : public EditAndButtonForm {
 public:
  KeysForm() : EditAndButtonForm(u"Go") {
    Button->OnClick = [](toolkit::TObject*) { seen->Add("click"); };
  }
};

TEST(RealWindow, EnterOnAFocusedButtonRunsTheFilterFirstThenPressesItWithoutShiftOrCtrl) {
  Journal log;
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
    window = WaitForMainWindow();
    if (!window) return;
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
  Journal log;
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
    HWND window = WaitForMainWindow();
    if (!window) return;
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

class BrowserForm : public toolkit::TForm {
 public:
  BrowserForm() {
    SetClientSize(400, 300);
    Address = Create<toolkit::TEdit>(this);
    Address->SetBounds(10, 10, 300, 24);
    Web = Create<browser::TWebBrowser>(this);
    Web->SetBounds(10, 44, 380, 246);
  }
  toolkit::TEdit* Address;
  browser::TWebBrowser* Web;
};

// Writes whether the Enter's press (its key-down, the dialog manager asking the window about it,
// its character) and its release reached a window, and the release of Z, which marks that the
// keys typed before it have been handled.
LRESULT CALLBACK RecordKeys(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                            DWORD_PTR where) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, RecordKeys, id);
  const std::string at = reinterpret_cast<const char*>(where);
  const MSG* asked = message == WM_GETDLGCODE ? reinterpret_cast<const MSG*>(lParam) : nullptr;
  std::string what;
  if ((message == WM_KEYDOWN && wParam == VK_RETURN) || (message == WM_CHAR && wParam == L'\r') ||
      (asked && asked->message == WM_KEYDOWN && asked->wParam == VK_RETURN)) {
    what = at + ": Enter press";
  } else if (message == WM_KEYUP && wParam == VK_RETURN) {
    what = at + ": Enter release";
  } else if (message == WM_KEYUP && wParam == 'Z') {
    what = "marker";
  }
  if (!what.empty() && !seen->Has(what)) seen->Add(what);
  return DefSubclassProc(window, message, wParam, lParam);
}

// The donation's Enter, typed with real input into the real browser control: when its click found
// the donate button (on a page of the test's own behind the donation's calls; the control here
// loads none), neither its press nor its release reaches the control's window. An Enter whose
// click found nothing goes on to it, and one in the address box is the box's.
TEST(RealWindow, TheEnterWhoseClickFoundTheButtonNeverReachesTheBrowserControlsWindow) {
  using fake_page::Fault;
  Journal log;
  seen = &log;
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  BrowserForm* form = nullptr;
  app.CreateForm(form);

  const struct {
    const char* name;
    bool buttonThere;
    bool inAddressBox;
    Strings expected;
  } cases[] = {
      {"the click found the button", true, false, {"filter", "marker"}},
      {"the click found nothing",
       false,
       false,
       {"filter", "control: Enter press", "control: Enter release", "marker"}},
      {"Enter in the address box",
       true,
       true,
       {"filter", "address: Enter press", "address: Enter release", "marker"}},
  };
  // Asks the loop's thread to put the focus where a case types, behind a page for its donation.
  const UINT prepare = WM_APP + 1;
  const DWORD loopThread = GetCurrentThreadId();
  static const char kControl[] = "control";
  static const char kAddress[] = "address";
  platform::win32::ComPtr<IDispatch> page;
  std::vector<HWND> recorded;
  app.OnMessage = [&](toolkit::TMsg& msg, bool&) {
    if (msg.message == prepare && !msg.hwnd) {
      const auto& c = cases[msg.wParam];
      page = c.buttonThere ? fake_page::MakePage({})
                           : fake_page::MakePage({"Item", Fault::NullObject});
      if (c.inAddressBox) {
        form->Address->SetFocus();
      } else {
        form->Web->SetFocus();
      }
      HWND focus = GetFocus();
      const bool ours = c.inAddressBox ? focus == HandleOf(*form->Address)
                                       : platform::win32::IsBrowserWindow(focus);
      if (std::find(recorded.begin(), recorded.end(), focus) == recorded.end()) {
        SetWindowSubclass(focus, RecordKeys, 1,
                          reinterpret_cast<DWORD_PTR>(c.inAddressBox ? kAddress : kControl));
        recorded.push_back(focus);
      }
      log.Add(ours ? "ready" : "the focus went elsewhere");
    } else if (msg.message == toolkit::WmKeyDown && msg.wParam == toolkit::VkReturn) {
      // The program's donation, through the document chain.
      log.Add("filter");
      const auto control = platform::win32::WrapDispatch(page.Get());
      const platform::win32::ElementCall donation[] = {{u"btnDoarDocumento", 0, u"click"},
                                                       {u"chaveAcesso", 0, u"focus"}};
      for (const auto& call : donation) {
        try {
          platform::win32::CallElement(control, call);
        } catch (const std::exception&) {
          // A page without the element.
        }
      }
    }
  };

  std::vector<Strings> got;
  std::thread typist([&] {
    HWND window = WaitForMainWindow();
    if (!window) return;
    // Clicked, the window is the one the keyboard types into.
    Click(FindWindowExW(window, nullptr, L"Edit", nullptr));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      log.Take();
      PostThreadMessageW(loopThread, prepare, i, 0);
      WaitFor([&] { return log.Has("ready") || log.Has("the focus went elsewhere"); }, 10000);
      if (!log.Has("ready")) {
        got.push_back(log.Take());
        continue;
      }
      log.Take();
      SendKeys({}, VK_RETURN);
      SendKeys({}, 'Z');
      WaitFor([&] { return log.Has("marker"); }, 10000);
      got.push_back(log.Take());
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  app.Run();
  typist.join();
  page.Reset();

  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], cases[i].expected) << cases[i].name;
  EXPECT_EQ(fake_page::liveObjects, 0) << "a COM reference was not released";
  seen = nullptr;
}

// The control's event, raised on the program's sink as the control raises it: arguments in call
// order, the first the control's own object (the top document's, not a frame's).
void RaiseTopEvent(IDispatch* sink, IDispatch* top, DISPID event, std::size_t arguments) {
  std::vector<VARIANT> args(arguments);
  for (VARIANT& v : args) VariantInit(&v);
  V_VT(&args[0]) = VT_DISPATCH;
  V_DISPATCH(&args[0]) = top;
  V_VT(&args[1]) = VT_BSTR;
  V_BSTR(&args[1]) = SysAllocString(L"http://127.0.0.1:8347/doacao");
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  sink->Invoke(event, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  SysFreeString(V_BSTR(&args[1]));
}

// Writes each digit's key-down and character that reach the window, in order.
LRESULT CALLBACK RecordDigits(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                              DWORD_PTR) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, RecordDigits, id);
  if ((message == WM_KEYDOWN || message == WM_CHAR) && wParam >= '0' && wParam <= '9') {
    seen->Add(std::string(message == WM_KEYDOWN ? "press " : "character ") +
              static_cast<char>(wParam));
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

// Keys typed while a donation's answer is on its way wait for it, then go on through the loop's
// own road, whose dialog-key call runs the thread's message filter: each reaches the control's
// window once, in order, and the loop goes on to close the window.
TEST(RealWindow, KeysHeldDuringAPostedDonationReachTheControlOnceEachInOrderOnceLetGo) {
  using platform::win32::kBeforeNavigate2;
  using platform::win32::kDocumentComplete;
  using platform::win32::kNavigateComplete2;
  Journal log;
  seen = &log;
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  BrowserForm* form = nullptr;
  app.CreateForm(form);
  form->CreateHandle();
  IDispatch* sink = platform::win32::EventSinkOf(*form->Web);
  const auto control =
      std::dynamic_pointer_cast<platform::win32::ComDispatchObject>(form->Web->ControlInterface());
  ASSERT_TRUE(sink && control);
  IDispatch* top = control->Interface();
  // The donate button posts the form: the control starts loading the answer inside the click.
  auto page = fake_page::MakePage({}, [&] { RaiseTopEvent(sink, top, kBeforeNavigate2, 7); });
  platform::win32::StandInDocumentChain(page);

  const UINT prepare = WM_APP + 1, answer = WM_APP + 2;
  const DWORD loopThread = GetCurrentThreadId();
  app.OnMessage = [&](toolkit::TMsg& msg, bool&) {
    if (msg.message == prepare && !msg.hwnd) {
      form->Web->SetFocus();
      HWND focus = GetFocus();
      SetWindowSubclass(focus, RecordDigits, 2, 0);
      log.Add(platform::win32::IsBrowserWindow(focus) ? "ready" : "the focus went elsewhere");
    } else if (msg.message == answer && !msg.hwnd) {
      // The answer page commits and completes; it has the field.
      RaiseTopEvent(sink, top, kNavigateComplete2, 2);
      RaiseTopEvent(sink, top, kDocumentComplete, 2);
    } else if (msg.message == toolkit::WmKeyDown && msg.wParam == toolkit::VkReturn) {
      const auto chain = platform::win32::WrapDispatch(page.Get());
      platform::win32::CallElement(chain, {u"btnDoarDocumento", 0, u"click"});
      platform::win32::CallElement(chain, {u"chaveAcesso", 0, u"focus"});
    }
  };

  Strings got;
  bool closed = false;
  std::thread typist([&] {
    HWND window = WaitForMainWindow();
    if (!window) return;
    Click(FindWindowExW(window, nullptr, L"Edit", nullptr));
    PostThreadMessageW(loopThread, prepare, 0, 0);
    WaitFor([&] { return log.Has("ready") || log.Has("the focus went elsewhere"); }, 10000);
    if (!log.Has("ready")) {
      got = log.Take();
      PostMessageW(window, WM_CLOSE, 0, 0);
      return;
    }
    log.Take();
    // A key, then its Enter: an Enter with nothing typed donates nothing.
    SendKeys({}, '9');
    SendKeys({}, VK_RETURN);
    for (WORD digit : {WORD('1'), WORD('2'), WORD('3')}) SendKeys({}, digit);
    // Taken from the queue and held while the answer is on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    log.Add("answer");
    PostThreadMessageW(loopThread, answer, 0, 0);
    WaitFor([&] { return log.Has("character 3"); }, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PostMessageW(window, WM_CLOSE, 0, 0);
    closed = WaitFor([&] { return !IsWindow(window); }, 10000);
    got = log.Take();
    if (!closed) {
      // The loop never came back: nothing would end the test.
      std::printf("The loop did not close the window; it saw: ");
      for (const auto& entry : got) std::printf("[%s] ", entry.c_str());
      std::printf("\n");
      std::fflush(stdout);
      TerminateProcess(GetCurrentProcess(), 3);
    }
  });
  app.Run();
  typist.join();
  platform::win32::StandInDocumentChain(nullptr);
  page.Reset();

  EXPECT_TRUE(closed);
  EXPECT_EQ(got, (Strings{"press 9", "character 9", "answer", "press 1", "character 1", "press 2",
                          "character 2", "press 3", "character 3"}));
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
