// Where the keyboard goes in the real Win32 layer, typed on with real input from a second thread
// while the loop runs: after the operator's navigation, after a box of ours, with the browser's
// keys; and the windows a page opens, beside the main window, with keys of their own.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <exdisp.h>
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
#include "browser/WebBrowser.h"
#include "platform/Backend.h"
#include "platform/win32/Automation.h"
#include "platform/win32/Browser.h"
#include "platform/win32/BrowserEvents.h"
#include "platform/win32/Com.h"
#include "platform/win32/OleContainer.h"
#include "platform/win32/PageMessage.h"
#include "platform/win32/PageWindows.h"
#include "toolkit/Application.h"
#include "toolkit/Settings.h"

namespace {

using platform::win32::ComPtr;
using Strings = std::vector<std::string>;

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The window is the browser control's or one inside it, found by its host's class.
bool InBrowser(HWND window) {
  for (; window; window = GetParent(window)) {
    if (ClassOf(window) == L"VarqueloBrowserHost") return true;
  }
  return false;
}

std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  SendMessageW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
  return text;
}

// The browser front end: the address box, "...", "<<", ">>" and the page.
class NavForm : public toolkit::TForm {
 public:
  NavForm() {
    SetClientSize(600, 400);
    Address = Create<toolkit::TEdit>(this);
    Address->SetBounds(10, 10, 300, 24);
    Go = Create<toolkit::TButton>(this);
    Go->SetBounds(320, 10, 30, 26);
    Go->SetText(u"...");
    Back = Create<toolkit::TButton>(this);
    Back->SetBounds(360, 10, 60, 26);
    Back->SetText(u"<<");
    Forward = Create<toolkit::TButton>(this);
    Forward->SetBounds(430, 10, 60, 26);
    Forward->SetText(u">>");
    Web = Create<browser::TWebBrowser>(this);
    Web->SetBounds(10, 50, 580, 340);
  }
  toolkit::TEdit* Address;
  toolkit::TButton* Go;
  toolkit::TButton* Back;
  toolkit::TButton* Forward;
  browser::TWebBrowser* Web;
};

// Runs the layer's loop on this thread while `typist` types on the main window from another.
template <class Typist>
void RunWhileTyping(toolkit::TApplication& app, Typist typist) {
  std::thread thread([&] {
    HWND window = WaitForMainWindow();
    if (window) typist(window);
    if (!window) return;
    PostMessageW(window, WM_CLOSE, 0, 0);
    // Keys typed for a page that never came (the control here loads none) are in the list of
    // keys not sent, and closing asks first: the answer is yes.
    for (int i = 0; i < 100 && IsWindow(window); ++i) {
      HWND box = FindWindowW(L"#32770", nullptr);
      if (box && IsWindowVisible(box)) PostMessageW(box, WM_COMMAND, IDYES, 0);
      Sleep(50);
    }
  });
  app.Run();
  thread.join();
}

HWND WaitForBox() {
  HWND box = nullptr;
  WaitFor(
      [&] {
        box = FindWindowW(L"#32770", nullptr);
        return box && IsWindowVisible(box);
      },
      10000);
  return box;
}

TEST(RealWindow, TheKeyboardGoesToThePageAfterTheOperatorsNavigationAndAfterABoxOfOurs) {
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  NavForm* form = nullptr;
  app.CreateForm(form);
  // Each opens a page (the control here loads none, but it announces the navigation), but for
  // an address the operator typed wrong, and "<<" with no history, which report an error.
  form->Address->OnKeyDown = [&](toolkit::TObject*, std::uint16_t& key, toolkit::TShiftState) {
    if (key != VK_RETURN) return;
    if (form->Address->Text() == u"wrong") throw toolkit::Exception(u"Not an address");
    form->Web->Navigate(u"about:blank");
  };
  form->Go->OnClick = [&](toolkit::TObject*) { form->Web->Navigate(u"about:blank"); };
  form->Back->OnClick = [&](toolkit::TObject*) { form->Web->GoBack(); };
  // A page's notice, shown as the control asks the site for it (here from the click's handler).
  form->Forward->OnClick = [&](toolkit::TObject*) {
    platform::win32::ShowPageMessage(HandleOf(*form->Web), u"Documento doado.", MB_OK);
  };

  Strings got;
  const auto note = [&](HWND window, const std::string& step) {
    HWND focus = FocusOf(window);
    const std::string where = InBrowser(focus)                                        ? "page"
                              : ClassOf(focus) == L"Edit"                             ? "address"
                              : ClassOf(focus) == L"Button" && TextOf(focus) == L"<<" ? "<<"
                              : ClassOf(focus) == L"Button"                           ? "button"
                                                                                      : "elsewhere";
    got.push_back(step + ": " + where);
  };
  RunWhileTyping(app, [&](HWND window) {
    HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
    HWND go = FindWindowExW(window, nullptr, L"Button", L"...");
    HWND back = FindWindowExW(window, nullptr, L"Button", L"<<");
    WaitFor([&] { return InBrowser(FocusOf(window)); }, 3000);
    note(window, "start");

    // Keys typed before the Enter stay in the box; the one after it goes to the page.
    Click(edit);
    WaitFor([&] { return FocusOf(window) == edit; }, 10000);
    std::vector<INPUT> keys;
    for (WORD vk : {WORD('A'), WORD('B'), WORD(VK_RETURN), WORD('C')}) {
      for (DWORD up : {DWORD(0), DWORD(KEYEVENTF_KEYUP)}) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up;
        keys.push_back(input);
      }
    }
    SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
    WaitFor([&] { return InBrowser(FocusOf(window)); }, 10000);
    note(window, "Enter in the address box");
    const std::wstring typed = TextOf(edit);
    got.push_back("the box holds \"" + std::string(typed.begin(), typed.end()) + "\"");

    // A key that opens nothing leaves the keyboard where it is.
    Click(edit);
    WaitFor([&] { return FocusOf(window) == edit; }, 10000);
    SendKeys({}, VK_END);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    note(window, "End in the address box");

    Click(go);
    WaitFor([&] { return InBrowser(FocusOf(window)); }, 10000);
    note(window, "\"...\" clicked");

    // A page's notice, closed with Enter.
    Click(FindWindowExW(window, nullptr, L"Button", L">>"));
    HWND notice = WaitForBox();
    got.push_back(notice ? "a notice" : "no notice");
    SendKeys({}, VK_RETURN);
    WaitFor([&] { return !IsWindow(notice) && InBrowser(FocusOf(window)); }, 10000);
    note(window, "after the page's notice");

    // "<<" with no history: the error report, closed with Enter.
    Click(back);
    HWND box = WaitForBox();
    got.push_back(box ? "a report" : "no report");
    SendKeys({}, VK_RETURN);
    WaitFor([&] { return !IsWindow(box) && InBrowser(FocusOf(window)); }, 10000);
    note(window, "after the report of \"<<\"");

    // A person typing in the address box keeps it after the report.
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"wrong"));
    Click(edit);
    WaitFor([&] { return FocusOf(window) == edit; }, 10000);
    SendKeys({}, VK_RETURN);
    box = WaitForBox();
    got.push_back(box ? "a report" : "no report");
    SendKeys({}, VK_RETURN);
    WaitFor([&] { return !IsWindow(box) && FocusOf(window) == edit; }, 10000);
    note(window, "after the report of the address box");
  });

  EXPECT_EQ(
      got, (Strings{"start: page", "Enter in the address box: page", "the box holds \"ab\"",
                    "End in the address box: address", "\"...\" clicked: page", "a notice",
                    "after the page's notice: page", "a report", "after the report of \"<<\": page",
                    "a report", "after the report of the address box: address"}));
}

TEST(RealWindow, TheBrowsersKeysWorkFromThePageTheAddressBoxAndAButtonAndNeverReachTheFilter) {
  Journal log;
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  NavForm* form = nullptr;
  app.CreateForm(form);
  form->Back->OnClick = [&](toolkit::TObject*) { log.Add("<<"); };
  form->Forward->OnClick = [&](toolkit::TObject*) { log.Add(">>"); };

  enum Where { Page, Address, Button };
  const struct {
    const char* name;
    Where where;
    std::vector<WORD> held;
    WORD key;
    bool backEnabled;
    Strings expected;
  } cases[] = {
      {"Ctrl+L in the page", Page, {VK_CONTROL}, 'L', true, {"address, all selected"}},
      {"F6 on a button", Button, {}, VK_F6, true, {"address, all selected"}},
      {"Alt+Left in the page", Page, {VK_MENU}, VK_LEFT, true, {"<<", "page"}},
      {"Alt+Left, \"<<\" disabled", Page, {VK_MENU}, VK_LEFT, false, {"page"}},
      {"Alt+Right in the address box", Address, {VK_MENU}, VK_RIGHT, true, {">>", "address"}},
      {"Alt+Left on a button", Button, {VK_MENU}, VK_LEFT, true, {"<<", "button"}},
  };
  const UINT prepare = WM_APP + 1;
  const DWORD loopThread = GetCurrentThreadId();
  app.OnMessage = [&](toolkit::TMsg& msg, bool&) {
    if (msg.message == prepare && !msg.hwnd) {
      const auto& c = cases[msg.wParam];
      form->Back->SetEnabled(c.backEnabled);
      form->Address->SetText(u"http://127.0.0.1:8347/doacao");
      if (c.where == Page) form->Web->SetFocus();
      if (c.where == Address) form->Address->SetFocus();
      if (c.where == Button) form->Forward->SetFocus();
      log.Add("ready");
    } else if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) &&
               msg.wParam != VK_CONTROL && msg.wParam != VK_MENU && msg.wParam != VK_SHIFT) {
      log.Add("the filter saw a key");
    } else if (msg.message == WM_KEYUP && msg.wParam == VK_SHIFT) {
      log.Add("marker");
    }
  };

  std::vector<Strings> got;
  RunWhileTyping(app, [&](HWND window) {
    HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
    Click(edit);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      log.Take();
      PostThreadMessageW(loopThread, prepare, i, 0);
      WaitFor([&] { return log.Has("ready"); }, 10000);
      log.Take();
      SendKeys(cases[i].held, cases[i].key);
      // Shift alone types nothing: once its release has passed, the keys before it have.
      SendKeys({}, VK_SHIFT);
      WaitFor([&] { return log.Has("marker"); }, 10000);
      Strings seen;
      for (const auto& entry : log.Take()) {
        if (entry != "marker") seen.push_back(entry);
      }
      HWND focus = FocusOf(window);
      if (cases[i].where == Address) {
        // Alt let go after the browser's key must not leave the window in menu mode, which
        // would take the next key.
        SendKeys({}, '9');
        SendKeys({}, VK_SHIFT);
        WaitFor([&] { return log.Has("marker"); }, 10000);
        log.Take();
        if (TextOf(edit).find(L'9') == std::wstring::npos) seen.push_back("the next key was lost");
      }
      if (focus == edit) {
        DWORD start = 0, end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        const bool all = start == 0 && end == static_cast<DWORD>(GetWindowTextLengthW(edit));
        seen.push_back(cases[i].where == Address ? "address"
                       : all                     ? "address, all selected"
                                                 : "address, not selected");
      } else {
        seen.push_back(InBrowser(focus) ? "page" : ClassOf(focus) == L"Button" ? "button" : "?");
      }
      got.push_back(seen);
    }
  });

  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], cases[i].expected) << cases[i].name;
}

// The control's events for the top document, raised on the program's sink as the control raises
// them: a navigation, carrying a form's data or not, then its document committed.
void TopDocumentCommitted(browser::TWebBrowser& web, bool posted) {
  IDispatch* sink = platform::win32::EventSinkOf(web);
  const auto control =
      std::dynamic_pointer_cast<platform::win32::ComDispatchObject>(web.ControlInterface());
  if (!sink || !control) return;
  platform::win32::Variant data;
  if (posted) {
    V_VT(data.Get()) = VT_ARRAY | VT_UI1;
    V_ARRAY(data.Get()) = SafeArrayCreateVector(VT_UI1, 0, 4);
  }
  std::vector<VARIANT> args(7);
  for (VARIANT& v : args) VariantInit(&v);
  V_VT(&args[0]) = VT_DISPATCH;
  V_DISPATCH(&args[0]) = control->Interface();
  V_VT(&args[1]) = VT_BSTR;
  V_BSTR(&args[1]) = SysAllocString(L"http://127.0.0.1:9/resposta");
  V_VT(&args[4]) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&args[4]) = data.Get();
  const auto raise = [&](DISPID event, std::size_t count) {
    // Arguments arrive last first.
    std::vector<VARIANT> last(args.begin(), args.begin() + static_cast<long>(count));
    std::reverse(last.begin(), last.end());
    DISPPARAMS params = {last.data(), nullptr, static_cast<UINT>(last.size()), 0};
    sink->Invoke(event, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  };
  raise(platform::win32::kBeforeNavigate2, 7);
  raise(platform::win32::kNavigateComplete2, 2);
  SysFreeString(V_BSTR(&args[1]));
}

// F5 and Ctrl+R, typed in the page: a page opened by its address is opened again at once; the
// answer to a posted form only once the operator says the form may be sent again, in a question
// whose default keeps it from being sent.
TEST(RealWindow, F5AndCtrlRReloadThePageAndAskFirstWhenThatSendsAFormAgain) {
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  NavForm* form = nullptr;
  app.CreateForm(form);
  Journal log;
  form->Web->OnBeforeNavigate2 = [&](toolkit::TObject*, const browser::OleVariant&, bool&) {
    log.Add("navigation");
  };
  const struct {
    const char* name;
    bool posted;
    WORD held, key;
    // The key that answers the question, when one comes: Enter takes the default.
    WORD answer;
    Strings expected;
  } cases[] = {
      {"F5 on a page opened by address", false, 0, VK_F5, 0, {"navigation"}},
      {"F5 on a posted page, Enter", true, 0, VK_F5, VK_RETURN, {"question"}},
      {"Ctrl+R on a posted page, Escape", true, VK_CONTROL, 'R', VK_ESCAPE, {"question"}},
  };
  const UINT prepare = WM_APP + 1;
  const DWORD loopThread = GetCurrentThreadId();
  app.OnMessage = [&](toolkit::TMsg& msg, bool&) {
    if (msg.message == prepare && !msg.hwnd) {
      // The control keeps the address it was asked for: the reload's.
      if (!cases[msg.wParam].posted) form->Web->Navigate(u"http://127.0.0.1:9/pagina");
      TopDocumentCommitted(*form->Web, cases[msg.wParam].posted);
      form->Web->SetFocus();
      log.Add("ready");
    }
  };
  std::vector<Strings> got;
  RunWhileTyping(app, [&](HWND window) {
    Click(FindWindowExW(window, nullptr, L"Edit", nullptr));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[i];
      PostThreadMessageW(loopThread, prepare, i, 0);
      WaitFor([&] { return log.Has("ready"); }, 10000);
      log.Take();
      SendKeys(c.held ? std::vector<WORD>{c.held} : std::vector<WORD>{}, c.key);
      if (c.answer) {
        HWND box = WaitForBox();
        if (box) log.Add("question");
        SendKeys({}, c.answer);
        WaitFor([&] { return !IsWindow(box); }, 10000);
      }
      // Once the loop answers, the key and what it set off have been handled.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      SendMessageW(window, WM_NULL, 0, 0);
      got.push_back(log.Take());
    }
  });
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], cases[i].expected) << cases[i].name;
}

// Writes each digit's key-down that reaches the window to the journal it was given.
LRESULT CALLBACK RecordDigitPresses(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR id, DWORD_PTR journal) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, RecordDigitPresses, id);
  if (message == WM_KEYDOWN && wParam >= '0' && wParam <= '9') {
    reinterpret_cast<Journal*>(journal)->Add(std::string("press ") + static_cast<char>(wParam));
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

// A page the operator opens that is slow to come: the control announces its load inside the
// call that asks for it, and the keys typed for it meanwhile wait past the bound for a page that
// never started, then go into it once it comes.
TEST(RealWindow, KeysTypedForAPageTheOperatorOpensWaitForItPastTheBoundOfAPageNotComing) {
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  NavForm* form = nullptr;
  app.CreateForm(form);
  Journal log;
  form->Go->OnClick = [&](toolkit::TObject*) { form->Web->Navigate(u"http://127.0.0.1:9/lenta"); };
  const UINT record = WM_APP + 1, arrive = WM_APP + 2;
  const DWORD loopThread = GetCurrentThreadId();
  app.OnMessage = [&](toolkit::TMsg& msg, bool&) {
    if (msg.message == record && !msg.hwnd) {
      HWND focus = GetFocus();
      SetWindowSubclass(focus, RecordDigitPresses, 3, reinterpret_cast<DWORD_PTR>(&log));
      log.Add(InBrowser(focus) ? "page" : "elsewhere");
    } else if (msg.message == arrive && !msg.hwnd) {
      IDispatch* sink = platform::win32::EventSinkOf(*form->Web);
      const auto control = std::dynamic_pointer_cast<platform::win32::ComDispatchObject>(
          form->Web->ControlInterface());
      VARIANT args[2];
      V_VT(&args[1]) = VT_DISPATCH;
      V_DISPATCH(&args[1]) = control->Interface();
      V_VT(&args[0]) = VT_BSTR;
      V_BSTR(&args[0]) = SysAllocString(L"http://127.0.0.1:9/lenta");
      DISPPARAMS params = {args, nullptr, 2, 0};
      for (DISPID event : {platform::win32::kNavigateComplete2, platform::win32::kDocumentComplete})
        sink->Invoke(event, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
      SysFreeString(V_BSTR(&args[0]));
      log.Add("arrived");
    }
  };
  Strings got;
  RunWhileTyping(app, [&](HWND window) {
    Click(FindWindowExW(window, nullptr, L"Button", L"..."));
    WaitFor([&] { return InBrowser(FocusOf(window)); }, 10000);
    PostThreadMessageW(loopThread, record, 0, 0);
    WaitFor([&] { return log.Has("page") || log.Has("elsewhere"); }, 10000);
    for (WORD digit : {WORD('4'), WORD('2')}) SendKeys({}, digit);
    // Past the bound of a page that is not coming.
    std::this_thread::sleep_for(settings::keys::kBound + std::chrono::milliseconds(1000));
    log.Add("past the bound");
    PostThreadMessageW(loopThread, arrive, 0, 0);
    WaitFor([&] { return log.Has("press 2"); }, 5000);
    SendMessageW(window, WM_NULL, 0, 0);
    got = log.Take();
  });
  EXPECT_EQ(got, (Strings{"page", "past the bound", "arrived", "press 4", "press 2"}));
}

// A window of the control's own (a dialog it shows without a loop of its own) stands for any
// top-level window other than the main one: the keys typed there reach it and never the filter.
TEST(RealWindow, KeysForAnotherTopLevelWindowReachItAndNeverTheFilter) {
  Journal log;
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  NavForm* form = nullptr;
  app.CreateForm(form);
  const UINT make = WM_APP + 1;
  const DWORD loopThread = GetCurrentThreadId();
  HWND other = nullptr;
  app.OnMessage = [&](toolkit::TMsg& msg, bool&) {
    if (msg.message == make && !msg.hwnd) {
      other = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 80,
                              HandleOf(*form), nullptr, GetModuleHandleW(nullptr), nullptr);
      SetFocus(other);
      log.Add("made");
    } else if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
      log.Add("the filter saw a key");
    }
  };
  std::wstring typed;
  RunWhileTyping(app, [&](HWND) {
    PostThreadMessageW(loopThread, make, 0, 0);
    WaitFor([&] { return log.Has("made"); }, 10000);
    Click(other);
    WaitFor([&] { return FocusOf(other) == other; }, 5000);
    log.Take();
    SendKeys({}, '5');
    SendKeys({}, VK_RETURN);
    // The keys are there once the box shows the digit; the Enter's own road is a moment more.
    WaitFor([&] { return TextOf(other) == L"5"; }, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SendMessageW(other, WM_NULL, 0, 0);
    typed = TextOf(other);
  });
  EXPECT_EQ(typed, L"5");
  EXPECT_FALSE(log.Has("the filter saw a key"));
}

std::vector<HWND> PageWindowsNow() {
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{GetCurrentProcessId(), {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->process && ClassOf(window) == platform::win32::kPageWindowClass) {
          s->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

VARIANT Ref(IDispatch** window) {
  VARIANT v;
  V_VT(&v) = VT_BYREF | VT_DISPATCH;
  V_DISPATCHREF(&v) = window;
  return v;
}
VARIANT Ref(VARIANT_BOOL* flag) {
  VARIANT v;
  V_VT(&v) = VT_BYREF | VT_BOOL;
  V_BOOLREF(&v) = flag;
  return v;
}

// The page's window.open as the control raises it on the program's sink (Wine's control has no
// page to run one), then the new control navigated to the address, as the control does with the
// object it was given.
struct Opened {
  ComPtr<IDispatch> window;
  bool cancelled = false;
};
void NavigateTo(const ComPtr<IDispatch>& window, const std::wstring& url) {
  if (auto browser = window.As<IWebBrowser2>(IID_IWebBrowser2)) {
    platform::win32::Bstr address(std::u16string(url.begin(), url.end()));
    VARIANT none;
    VariantInit(&none);
    browser->Navigate(address.Get(), &none, &none, &none, &none);
  }
}
Opened RaiseNewWindow(IDispatch* sink, DISPID event, const std::wstring& url) {
  IDispatch* window = nullptr;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  std::vector<VARIANT> args = {Ref(&window), Ref(&cancel)};
  if (event == platform::win32::kNewWindow3) {
    VARIANT flags, context, address;
    V_VT(&flags) = VT_I4;
    V_I4(&flags) = 0;
    V_VT(&context) = VT_BSTR;
    V_BSTR(&context) = SysAllocString(L"http://127.0.0.1:8347/doacao");
    V_VT(&address) = VT_BSTR;
    V_BSTR(&address) = SysAllocString(url.c_str());
    args.insert(args.end(), {flags, context, address});
  }
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  sink->Invoke(event, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  for (VARIANT& v : args) {
    if (V_VT(&v) == VT_BSTR) VariantClear(&v);
  }
  Opened opened{ComPtr<IDispatch>::Adopt(window), cancel != VARIANT_FALSE};
  NavigateTo(opened.window, url);
  return opened;
}

TEST(RealWindow, AWindowThePageOpensComesBesideWithoutTheKeyboardAndClosesByItsKeysAndThePage) {
  Journal log;
  auto backend = platform::CreateBackend();
  std::vector<HWND> left;
  {
    toolkit::TApplication app(*backend);
    app.Initialize();
    NavForm* form = nullptr;
    app.CreateForm(form);
    const UINT open = WM_APP + 2, closing = WM_APP + 3, navigate = WM_APP + 4;
    const DWORD loopThread = GetCurrentThreadId();
    struct Request {
      DISPID event;
      const wchar_t* url;
    };
    const Request requests[] = {
        {platform::win32::kNewWindow3, L"http://127.0.0.1:9/recibo"},
        {platform::win32::kNewWindow3, L"file:///C:/windows/win.ini"},
        {platform::win32::kNewWindow2, L"about:blank"},
        {platform::win32::kNewWindow2, L"https://127.0.0.1:9/recibo"},
        // window.open(''), for a receipt the page writes into.
        {platform::win32::kNewWindow3, L"about:blank"},
    };
    std::vector<Opened> opened;
    app.OnMessage = [&](toolkit::TMsg& msg, bool&) {
      if (msg.message == open && !msg.hwnd) {
        const Request& r = requests[msg.wParam];
        opened.push_back(RaiseNewWindow(platform::win32::EventSinkOf(*form->Web), r.event, r.url));
        log.Add(opened.back().window ? "given" : opened.back().cancelled ? "cancelled" : "?");
      } else if (msg.message == navigate && !msg.hwnd) {
        // The page sends the window it opened last elsewhere.
        NavigateTo(opened.back().window, requests[msg.wParam].url);
        log.Add("navigated");
      } else if (msg.message == closing && !msg.hwnd) {
        // The page's window.close(), as its control raises it.
        IDispatch* sink = platform::win32::PageWindowEventSink(reinterpret_cast<HWND>(msg.wParam));
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANT args[2] = {Ref(&cancel), {}};
        V_VT(&args[1]) = VT_BOOL;
        V_BOOL(&args[1]) = VARIANT_FALSE;
        DISPPARAMS params = {args, nullptr, 2, 0};
        if (sink) {
          sink->Invoke(platform::win32::kWindowClosing, IID_NULL, 0, DISPATCH_METHOD, &params,
                       nullptr, nullptr, nullptr);
        }
        log.Add(cancel ? "closing cancelled for the program" : "closing left to the control");
      } else if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
        log.Add("the filter saw an Enter");
      }
    };

    Strings got;
    RunWhileTyping(app, [&](HWND window) {
      WaitFor([&] { return InBrowser(FocusOf(window)); }, 3000);
      const auto request = [&](std::size_t i) {
        log.Take();
        PostThreadMessageW(loopThread, open, i, 0);
        WaitFor([&] { return log.Has("given") || log.Has("cancelled"); }, 10000);
        const Strings answer = log.Take();
        got.push_back(answer.empty() ? "no answer" : answer.front());
        // Shown, or closed for an address that is not a web address, by the loop's next turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SendMessageW(window, WM_NULL, 0, 0);
        std::vector<HWND> shown;
        for (HWND w : PageWindowsNow()) {
          if (IsWindowVisible(w)) shown.push_back(w);
        }
        got.push_back(std::to_string(shown.size()) + " shown");
        return shown.empty() ? nullptr : shown.front();
      };
      const auto where = [&](const std::string& step) {
        got.push_back(
            step +
            (GetForegroundWindow() == window ? ": main window active" : ": main window inactive") +
            (InBrowser(FocusOf(window)) ? ", its page has the keyboard" : ""));
      };

      HWND receipt = request(0);
      where("a receipt opened");
      got.push_back(receipt && GetWindow(receipt, GW_OWNER) == window ? "owned by the main window"
                                                                      : "not owned");
      RECT main = {}, beside = {};
      GetWindowRect(window, &main);
      GetWindowRect(receipt, &beside);
      got.push_back(beside.right > (main.left + main.right) / 2 ? "on the right" : "on the left");
      // A person clicks into it and presses Enter there, then Escape.
      Click(receipt);
      WaitFor([&] { return GetForegroundWindow() == receipt; }, 5000);
      SendKeys({}, VK_RETURN);
      SendKeys({}, VK_ESCAPE);
      WaitFor([&] { return !IsWindow(receipt); }, 5000);
      got.push_back(IsWindow(receipt) ? "Escape left it open" : "Escape closed it");
      WaitFor([&] { return InBrowser(FocusOf(window)); }, 5000);
      where("closed");
      got.push_back(log.Has("the filter saw an Enter") ? "its Enter reached the filter"
                                                       : "its Enter never reached the filter");

      request(1);
      // An empty window, the page's to write into, opens beside as a receipt does; a file
      // address it is then sent to is refused, and the window goes.
      HWND empty = request(2);
      where("an empty window opened by NewWindow2");
      log.Take();
      PostThreadMessageW(loopThread, navigate, 1, 0);
      WaitFor([&] { return log.Has("navigated") && !IsWindow(empty); }, 5000);
      got.push_back(IsWindow(empty) ? "a file address left it open" : "a file address closed it");
      empty = request(4);
      where("an empty window opened by NewWindow3");
      PostMessageW(empty, WM_SYSCOMMAND, SC_CLOSE, 0);
      WaitFor([&] { return !IsWindow(empty); }, 5000);
      receipt = request(3);
      where("a receipt opened by NewWindow2");
      Click(receipt);
      WaitFor([&] { return GetForegroundWindow() == receipt; }, 5000);
      SendKeys({VK_CONTROL}, 'W');
      WaitFor([&] { return !IsWindow(receipt); }, 5000);
      got.push_back(IsWindow(receipt) ? "Ctrl+W left it open" : "Ctrl+W closed it");

      receipt = request(0);
      log.Take();
      PostThreadMessageW(loopThread, closing, reinterpret_cast<WPARAM>(receipt), 0);
      WaitFor([&] { return log.Has("closing cancelled for the program"); }, 5000);
      WaitFor([&] { return !IsWindow(receipt); }, 5000);
      got.push_back(IsWindow(receipt) ? "window.close() left it open" : "window.close() closed it");

      receipt = request(0);
      PostMessageW(receipt, WM_SYSCOMMAND, SC_CLOSE, 0);
      WaitFor([&] { return !IsWindow(receipt); }, 5000);
      got.push_back(IsWindow(receipt) ? "the close box left it open" : "the close box closed it");

      // Left open when the program ends.
      receipt = request(0);
      left.push_back(receipt);
    });
    for (HWND w : left)
      EXPECT_FALSE(IsWindow(w)) << "a window the page opened outlived the program";
    EXPECT_EQ(got, (Strings{"given",
                            "1 shown",
                            "a receipt opened: main window active, its page has the keyboard",
                            "owned by the main window",
                            "on the right",
                            "Escape closed it",
                            "closed: main window active, its page has the keyboard",
                            "its Enter never reached the filter",
                            "cancelled",
                            "0 shown",
                            "given",
                            "1 shown",
                            "an empty window opened by NewWindow2: main window active, its page "
                            "has the keyboard",
                            "a file address closed it",
                            "given",
                            "1 shown",
                            "an empty window opened by NewWindow3: main window active, its page "
                            "has the keyboard",
                            "given",
                            "1 shown",
                            "a receipt opened by NewWindow2: main window active, its page has "
                            "the keyboard",
                            "Ctrl+W closed it",
                            "given",
                            "1 shown",
                            "window.close() closed it",
                            "given",
                            "1 shown",
                            "the close box closed it",
                            "given",
                            "1 shown"}));
    opened.clear();
  }
  // Every control let go of our sites and sinks.
  EXPECT_EQ(platform::win32::OleSite::Live(), 0);
  EXPECT_EQ(platform::win32::BrowserEvents::Live(), 0);
}

}  // namespace
