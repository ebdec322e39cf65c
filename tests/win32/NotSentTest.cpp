// The keys not sent in the real Win32 layer: the status bar's button that opens their list and
// where the keyboard goes once it closes, the key-loss notice that later notices do not replace,
// the close question and its Copy and close, and a restored window that keeps its frame and
// status bar inside the monitor's work area.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Forms.h"
#include "Input.h"
#include "platform/Backend.h"
#include "platform/win32/NotSentView.h"
#include "platform/win32/Notice.h"
#include "platform/win32/WindowPeer.h"
#include "toolkit/Application.h"
#include "toolkit/NotSent.h"
#include "toolkit/Translate.h"

namespace {

using platform::win32::NoticeButton;
using platform::win32::NoticeButtonWindow;

class NotSentForm : public toolkit::TForm {
 public:
  NotSentForm() {
    SetClientSize(600, 160);
    Edit = Create<toolkit::TEdit>(this);
    Edit->SetBounds(10, 10, 200, 24);
    Bar = Create<toolkit::TStatusBar>(this);
    Bar->SetBounds(0, 136, 600, 24);
    Bar->SetPanelWidths({40});
  }
  toolkit::TEdit* Edit;
  toolkit::TStatusBar* Bar;
};

std::u16string FreePartText(HWND bar) {
  std::vector<wchar_t> buffer(512);
  SendMessageW(bar, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(buffer.data()));
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()));
}

bool WarningShown(HWND bar) {
  return SendMessageW(bar, SB_GETICON, 1, 0) != 0;
}

std::u16string TextOfWindow(HWND window) {
  return window ? platform::win32::WindowText(window) : u"(none)";
}

// The button lies on the bar, inside it, and says how many keys the list holds.
void ExpectOpenButton(HWND bar, std::size_t count) {
  HWND button = NoticeButtonWindow(NoticeButton::Open);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(GetParent(button), bar);
  EXPECT_TRUE(IsWindowVisible(button));
  EXPECT_EQ(TextOfWindow(button), toolkit::NotSentButtonText(count));
  RECT inBar, own;
  GetWindowRect(bar, &inBar);
  GetWindowRect(button, &own);
  EXPECT_TRUE(own.left >= inBar.left && own.right <= inBar.right && own.top >= inBar.top &&
              own.bottom <= inBar.bottom);
  EXPECT_GT(own.right - own.left, 20);
}

void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void PumpUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 250 && !condition(); ++i) {
    Pump();
    Sleep(20);
  }
  Pump();
}

TEST(RealWindow, TheNotSentButtonOpensTheListAndTheKeyLossNoticeStaysUntilSeenOrDismissed) {
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  NotSentForm* form = nullptr;
  app.CreateForm(form);
  form->CreateHandle();
  HWND window = platform::win32::FormHandle(*form);
  HWND bar = HandleOf(*form->Bar);
  HWND edit = HandleOf(*form->Edit);
  ASSERT_TRUE(window && bar && edit);
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  Pump();

  platform::win32::NotSentView view;
  // The notice is the process's: an earlier test's (a window refused to a page) would stay.
  platform::win32::ClearNotice();
  const std::u16string donations = toolkit::DonationsText(0);
  EXPECT_EQ(NoticeButtonWindow(NoticeButton::Open), nullptr) << "an empty list has no button";
  EXPECT_EQ(NoticeButtonWindow(NoticeButton::Dismiss), nullptr);

  const std::u32string first = U"35190612345678000190550010000012341000012345";
  const std::u32string second = U"35190612345678000190550010000012351000012346";
  const std::u16string named = u"1 access key was not sent: ...012345";
  // The notice counts the list, then says what the key path said of the newest loss.
  const std::u16string loss = toolkit::LossNoticeText(1, named);
  view.Named({{first, toolkit::NotSentReason::NotSent}}, 1);
  view.Notice(named);
  ExpectOpenButton(bar, 1);
  EXPECT_EQ(FreePartText(bar), donations + u"   " + loss);
  EXPECT_TRUE(WarningShown(bar));
  EXPECT_NE(NoticeButtonWindow(NoticeButton::Dismiss), nullptr);

  // Ordinary notices after it, and their clearing, leave it as it stands.
  view.Notice(u"The page did not answer in time");
  EXPECT_EQ(FreePartText(bar), donations + u"   " + loss + u"   The page did not answer in time");
  platform::win32::ClearNotice();
  EXPECT_EQ(FreePartText(bar), donations + u"   " + loss);
  EXPECT_TRUE(WarningShown(bar));

  // Clicked from the edit box: the list opens, which clears the notice; once it closes the
  // keyboard is back in the box, not on the button.
  SetFocus(edit);
  HWND button = NoticeButtonWindow(NoticeButton::Open);
  std::atomic<bool> done = false;
  std::vector<std::string> got;
  std::thread operatorThread([&] {
    Click(button);
    HWND list = nullptr;
    WaitFor(
        [&] {
          list = FindWindowW(L"VarqueloNotSentList", nullptr);
          return list && IsWindowVisible(list);
        },
        10000);
    got.push_back(list ? "list" : "no list");
    got.push_back(FreePartText(bar) == donations ? "notice cleared" : "notice kept");
    got.push_back(WarningShown(bar) ? "icon" : "no icon");
    if (list) PostMessageW(list, WM_CLOSE, 0, 0);
    WaitFor([&] { return !IsWindow(list) && FocusOf(window) == edit; }, 10000);
    HWND focus = FocusOf(window);
    got.push_back(focus == edit     ? "keyboard in the box"
                  : focus == button ? "keyboard on the button"
                                    : "keyboard elsewhere");
    done = true;
    PostMessageW(window, WM_NULL, 0, 0);
  });
  MSG message;
  while (!done && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  operatorThread.join();
  EXPECT_EQ(got,
            (std::vector<std::string>{"list", "notice cleared", "no icon", "keyboard in the box"}));
  EXPECT_EQ(NoticeButtonWindow(NoticeButton::Dismiss), nullptr);
  ExpectOpenButton(bar, 1);

  // A second loss, dismissed: the notice and its button go, the list and its button stay.
  const std::u16string again = toolkit::LossNoticeText(2, u"1 access key was not sent: ...012346");
  view.Named({{second, toolkit::NotSentReason::Refused}}, 2);
  view.Notice(u"1 access key was not sent: ...012346");
  view.Notice(u"later");
  HWND dismiss = NoticeButtonWindow(NoticeButton::Dismiss);
  ASSERT_NE(dismiss, nullptr);
  EXPECT_EQ(GetParent(dismiss), bar);
  EXPECT_TRUE(IsWindowVisible(dismiss));
  EXPECT_EQ(TextOfWindow(dismiss), toolkit::Tr(u"Dismiss"));
  EXPECT_EQ(FreePartText(bar), donations + u"   " + again + u"   later");
  ExpectOpenButton(bar, 2);
  SendMessageW(bar, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(dismiss), BN_CLICKED),
               reinterpret_cast<LPARAM>(dismiss));
  EXPECT_EQ(FreePartText(bar), donations + u"   later");
  EXPECT_FALSE(WarningShown(bar));
  EXPECT_EQ(NoticeButtonWindow(NoticeButton::Dismiss), nullptr);
  EXPECT_FALSE(IsWindowVisible(dismiss));
  ExpectOpenButton(bar, 2);

  // Both donated after all: the list is empty and its button goes.
  view.Donated(first, 0);
  ExpectOpenButton(bar, 1);
  view.Donated(second, 0);
  EXPECT_EQ(NoticeButtonWindow(NoticeButton::Open), nullptr);
  EXPECT_FALSE(IsWindowVisible(button));
  platform::win32::ClearNotice();
  DestroyWindow(window);
  Pump();
}

// The clipboard's text, or "(none)".
std::u16string ClipboardText() {
  std::u16string text = u"(none)";
  if (!OpenClipboard(nullptr)) return u"(not opened)";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* locked = static_cast<const char16_t*>(GlobalLock(data))) {
      text = locked;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void SetClipboardText(const std::u16string& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(char16_t));
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
}

// Every text in the box, its own and its controls', one a line; the button whose caption is
// one of `captions` (without its '&'), or none.
struct Box {
  HWND window = nullptr;
  std::u16string title, texts;
  HWND Button(const std::vector<std::u16string>& captions) const {
    struct Search {
      const std::vector<std::u16string>* captions;
      HWND found;
    } search{&captions, nullptr};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
          auto* search = reinterpret_cast<Search*>(data);
          std::u16string caption = platform::win32::WindowText(child);
          std::erase(caption, u'&');
          for (const auto& wanted : *search->captions) {
            if (caption == wanted) search->found = child;
          }
          return search->found == nullptr;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }
};

Box WaitForQuestion() {
  Box box;
  WaitFor(
      [&] {
        box.window = FindWindowW(L"#32770", nullptr);
        return box.window && IsWindowVisible(box.window);
      },
      10000);
  if (!box.window) return box;
  Sleep(300);
  box.title = platform::win32::WindowText(box.window);
  EnumChildWindows(
      box.window,
      [](HWND child, LPARAM data) -> BOOL {
        auto* texts = reinterpret_cast<std::u16string*>(data);
        *texts += platform::win32::WindowText(child) + u"\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&box.texts));
  return box;
}

// Closing with keys at risk: the question counts each kind, an Enter typed without looking
// keeps them, Close closes, and Copy and close closes only once every key is on the
// clipboard, whole; a clipboard another program holds keeps the program open.
TEST(RealWindow, TheCloseQuestionCountsWhatIsAtRiskAndCopyAndCloseClosesOnlyOnceTheKeysAreCopied) {
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  NotSentForm* form = nullptr;
  app.CreateForm(form);
  form->CreateHandle();
  HWND window = platform::win32::FormHandle(*form);
  HWND bar = HandleOf(*form->Bar);
  ASSERT_TRUE(window && bar);
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  Pump();

  const std::u32string listed[] = {U"35190612345678000190550010000012341000012345",
                                   U"35190612345678000190550010000012351000012346"};
  const std::u32string due = U"35190612345678000190550010000012361000012347";
  const std::u32string waiting = U"35190612345678000190550010000012371000012348";
  platform::win32::NotSentView view;
  view.Named({{listed[0], toolkit::NotSentReason::NotSent},
              {listed[1], toolkit::NotSentReason::Unconfirmed}},
             1);
  view.atRisk = [&] { return toolkit::KeysAtRisk{{waiting}, 1, due}; };
  const std::u16string everyKey =
      u"35190612345678000190550010000012341000012345\r\n"
      u"35190612345678000190550010000012351000012346\r\n"
      u"35190612345678000190550010000012361000012347\r\n"
      u"35190612345678000190550010000012371000012348\r\n";
  const std::u16string before = u"the operator's own text";

  enum class Answer { Enter, Close, CopyAndClose, CopyAndCloseWhileHeld };
  const struct {
    const char* name;
    Answer answer;
    bool closes;
    std::u16string clipboard;
  } cases[] = {
      {"Enter", Answer::Enter, false, before},
      {"Close", Answer::Close, true, before},
      {"Copy and close", Answer::CopyAndClose, true, everyKey},
      {"Copy and close, the clipboard held", Answer::CopyAndCloseWhileHeld, false, before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetClipboardText(before);
    Box box;
    std::atomic<bool> release = false;
    std::thread operatorThread([&] {
      box = WaitForQuestion();
      if (!box.window) return;
      // The task dialog's captions, then the plain box's, where the task dialog is missing.
      HWND close = box.Button({u"Close", u"Yes"});
      HWND copy = box.Button({u"Copy and close", u"No"});
      switch (c.answer) {
        case Answer::Enter:
          SetForegroundWindow(box.window);
          SendKeys({}, VK_RETURN);
          break;
        case Answer::Close:
          PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(close), BN_CLICKED),
                       reinterpret_cast<LPARAM>(close));
          break;
        case Answer::CopyAndCloseWhileHeld:
        case Answer::CopyAndClose: {
          const bool hold = c.answer == Answer::CopyAndCloseWhileHeld;
          if (hold) OpenClipboard(nullptr);
          PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(copy), BN_CLICKED),
                       reinterpret_cast<LPARAM>(copy));
          if (hold) {
            WaitFor([&] { return release.load(); }, 10000);
            CloseClipboard();
          }
          break;
        }
      }
    });
    const bool closes = view.MayClose(window);
    release = true;
    operatorThread.join();
    ASSERT_NE(box.window, nullptr) << "no question";
    EXPECT_EQ(box.title, u"Varquelo");
    EXPECT_NE(box.texts.find(u"2 in the list of keys not sent\n1 waiting for the page\n1 whose "
                             u"answer from the portal is still due"),
              std::u16string::npos)
        << toolkit::UnicodeToUtf8(box.texts);
    EXPECT_EQ(closes, c.closes);
    EXPECT_EQ(ClipboardText(), c.clipboard);
    if (c.answer == Answer::CopyAndCloseWhileHeld) {
      EXPECT_NE(FreePartText(bar).find(u"The clipboard did not take the keys"),
                std::u16string::npos);
    }
    platform::win32::ClearNotice();
  }
  EXPECT_EQ(view.List().Count(), 2u) << "the question takes nothing out of the list";
  DestroyWindow(window);
  Pump();
}

LOGFONTW FontOf(HWND window) {
  LOGFONTW font = {};
  HGDIOBJ handle = reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0));
  if (handle) GetObjectW(handle, sizeof font, &font);
  return font;
}

LOGFONTW MessageFontAt(int dpi) {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                             static_cast<UINT>(dpi));
  return metrics.lfMessageFont;
}

// Face and size: what the operator reads.
std::string Describe(const LOGFONTW& font) {
  std::string face;
  for (const wchar_t* c = font.lfFaceName; *c; ++c) face.push_back(static_cast<char>(*c));
  return face + " " + std::to_string(font.lfHeight);
}

std::u16string HeadingOf(HWND list, int column) {
  wchar_t text[128] = {};
  HDITEMW item = {};
  item.mask = HDI_TEXT;
  item.pszText = text;
  item.cchTextMax = 128;
  if (!SendMessageW(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), HDM_GETITEMW,
                    static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item))) {
    return u"(none)";
  }
  return reinterpret_cast<const char16_t*>(text);
}

std::u16string CellOf(HWND list, int row, int column) {
  wchar_t text[128] = {};
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 128;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return reinterpret_cast<const char16_t*>(text);
}

int WidthOf(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  return rect.right - rect.left;
}

// What the operator sees of the list at one density: its columns under their headings, every
// child in the system's message font at that density, the layout drawn at 96 scaled to it.
struct ListLook {
  std::vector<std::u16string> headings;
  std::vector<std::u16string> firstRow;
  std::string listFont, buttonFont;
  int listWidth = 0, keyColumn = 0, buttonWidth = 0;
  bool operator==(const ListLook&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ListLook& look) {
  out << "headings";
  for (const auto& h : look.headings) out << " [" << toolkit::UnicodeToUtf8(h) << "]";
  out << ", first row";
  for (const auto& c : look.firstRow) out << " [" << toolkit::UnicodeToUtf8(c) << "]";
  return out << ", fonts " << look.listFont << " / " << look.buttonFont << ", widths list "
             << look.listWidth << " key column " << look.keyColumn << " button "
             << look.buttonWidth;
}

ListLook LookOf(HWND listWindow) {
  ListLook look;
  HWND list = FindWindowExW(listWindow, nullptr, WC_LISTVIEWW, nullptr);
  HWND close = GetDlgItem(listWindow, IDCANCEL);
  if (!list || !close) return look;
  for (int column = 0; column < 3; ++column) {
    look.headings.push_back(HeadingOf(list, column));
    look.firstRow.push_back(CellOf(list, 0, column));
  }
  look.listFont = Describe(FontOf(list));
  look.buttonFont = Describe(FontOf(close));
  look.listWidth = WidthOf(list);
  look.keyColumn = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0));
  look.buttonWidth = WidthOf(close);
  return look;
}

ListLook ExpectedAt(int dpi, const std::u16string& time, const std::u16string& key) {
  const std::string font = Describe(MessageFontAt(dpi));
  return {{u"Scanned at", u"Access key", u"Reason"},
          {time, key, toolkit::ReasonText(toolkit::NotSentReason::NotSent)},
          font,
          font,
          MulDiv(628, dpi, 96),
          MulDiv(330, dpi, 96),
          MulDiv(110, dpi, 96)};
}

// As the program's manifest asks: aware of each monitor's density, for this test.
class AwareOfEachMonitor {
 public:
  AwareOfEachMonitor()
      : before_(SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {}
  ~AwareOfEachMonitor() {
    if (before_) SetThreadDpiAwarenessContext(before_);
  }
  AwareOfEachMonitor(const AwareOfEachMonitor&) = delete;
  AwareOfEachMonitor& operator=(const AwareOfEachMonitor&) = delete;

 private:
  DPI_AWARENESS_CONTEXT before_;
};

TEST(RealWindow, TheListHasHeadedColumnsInTheMessageFontAndFollowsItsMonitorsDensity) {
  const AwareOfEachMonitor aware;
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  NotSentForm* form = nullptr;
  app.CreateForm(form);
  form->CreateHandle();
  HWND window = platform::win32::FormHandle(*form);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  Pump();
  platform::win32::NotSentView view;
  const std::u32string key = U"35190612345678000190550010000012341000012345";
  view.Named({{key, toolkit::NotSentReason::NotSent}}, 1);
  const auto& entry = view.List().Entries().front();
  const std::u16string time = toolkit::TimeText(entry.when), shown = toolkit::KeyText(entry.key);
  const int dpi = platform::win32::DpiOf(window);
  // Dragged onto a monitor of another density, and back.
  const int other = dpi == 144 ? 96 : 144;

  std::vector<ListLook> looks;
  std::vector<int> donatedColumns, notSentColumns;
  RECT suggested = {40, 30, 40 + MulDiv(660, other, 96), 30 + MulDiv(320, other, 96)}, frame = {};
  std::thread operatorThread([&] {
    // Measured in the list's own pixels: a thread unaware of densities sees them scaled.
    const AwareOfEachMonitor measuring;
    HWND list = nullptr;
    WaitFor(
        [&] {
          list = FindWindowW(L"VarqueloNotSentList", nullptr);
          return list && IsWindowVisible(list);
        },
        10000);
    if (!list) return;
    looks.push_back(LookOf(list));
    SendMessageW(list, WM_DPICHANGED, MAKEWPARAM(other, other),
                 reinterpret_cast<LPARAM>(&suggested));
    looks.push_back(LookOf(list));
    GetWindowRect(list, &frame);
    SendMessageW(list, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    looks.push_back(LookOf(list));
    // The run's donations have no reason: its column goes while they are shown.
    HWND tabs = FindWindowExW(list, nullptr, WC_TABCONTROLW, nullptr);
    HWND rows = FindWindowExW(list, nullptr, WC_LISTVIEWW, nullptr);
    SendMessageW(tabs, TCM_SETCURFOCUS, 1, 0);
    donatedColumns = {static_cast<int>(SendMessageW(rows, LVM_GETCOLUMNWIDTH, 1, 0)),
                      static_cast<int>(SendMessageW(rows, LVM_GETCOLUMNWIDTH, 2, 0))};
    SendMessageW(tabs, TCM_SETCURFOCUS, 0, 0);
    notSentColumns = {static_cast<int>(SendMessageW(rows, LVM_GETCOLUMNWIDTH, 1, 0)),
                      static_cast<int>(SendMessageW(rows, LVM_GETCOLUMNWIDTH, 2, 0))};
    PostMessageW(list, WM_CLOSE, 0, 0);
  });
  view.OpenList(window, nullptr);
  operatorThread.join();
  EXPECT_EQ(donatedColumns, (std::vector<int>{MulDiv(330, dpi, 96), 0}));
  EXPECT_EQ(notSentColumns, (std::vector<int>{MulDiv(330, dpi, 96), MulDiv(188, dpi, 96)}));
  EXPECT_EQ(looks,
            (std::vector<ListLook>{ExpectedAt(dpi, time, shown), ExpectedAt(other, time, shown),
                                   ExpectedAt(dpi, time, shown)}));
  EXPECT_TRUE(EqualRect(&frame, &suggested)) << "the frame takes the size the system suggests";
  EXPECT_NE(Describe(MessageFontAt(other)), Describe(MessageFontAt(dpi)))
      << "the densities' fonts tell them apart";
  DestroyWindow(window);
  Pump();
}

// The main window on a monitor of another density: its layout and font follow, and its font is
// the one the program's own dialogs ask it for.
TEST(RealWindow, TheMainWindowsLayoutAndFontFollowItsMonitorsDensity) {
  const AwareOfEachMonitor aware;
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  NotSentForm* form = nullptr;
  app.CreateForm(form);
  // Drawn at 96, as the program's own window is.
  form->ScaleFromDesign(96);
  form->CreateHandle();
  HWND window = platform::win32::FormHandle(*form);
  HWND edit = HandleOf(*form->Edit);
  ASSERT_TRUE(window && edit);
  ShowWindow(window, SW_SHOWNORMAL);
  Pump();
  const int dpi = platform::win32::DpiOf(window);
  // Dragged onto a monitor of another density, and back.
  const int other = dpi == 144 ? 96 : 144;
  auto look = [&] {
    RECT place;
    GetWindowRect(edit, &place);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
    return std::vector<long>{place.left,
                             place.top,
                             place.right - place.left,
                             place.bottom - place.top,
                             FontOf(window).lfHeight,
                             FontOf(edit).lfHeight};
  };
  auto expected = [](int at) {
    const long font = MulDiv(-11, at, 96);
    return std::vector<long>{MulDiv(10, at, 96),
                             MulDiv(10, at, 96),
                             MulDiv(200, at, 96),
                             MulDiv(24, at, 96),
                             font,
                             font};
  };
  EXPECT_EQ(look(), expected(dpi));
  RECT suggested;
  GetWindowRect(window, &suggested);
  suggested.right = suggested.left + MulDiv(suggested.right - suggested.left, other, dpi);
  suggested.bottom = suggested.top + MulDiv(suggested.bottom - suggested.top, other, dpi);
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(other, other),
               reinterpret_cast<LPARAM>(&suggested));
  Pump();
  EXPECT_EQ(look(), expected(other));
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_TRUE(EqualRect(&frame, &suggested));
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  Pump();
  EXPECT_EQ(look(), expected(dpi));
  DestroyWindow(window);
  Pump();
}

// Larger than the screen, as a layout at a high density is on a small one.
class BigForm : public toolkit::TForm {
 public:
  BigForm() {
    RECT screen;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
    width = screen.right - screen.left + 300;
    height = screen.bottom - screen.top + 200;
    SetClientSize(width, height);
    Bar = Create<toolkit::TStatusBar>(this);
    Bar->SetBounds(0, height - 24, width, 24);
    Bar->SetAnchors({true, false, true, true});
    Bar->SetPanelWidths({50});
  }
  toolkit::TStatusBar* Bar;
  int width, height;
};

RECT WorkAreaOf(HWND window) {
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor.rcWork;
}

// The frame lies in the work area and the bar at the foot of the client area, where its
// anchors keep it.
void ExpectFits(HWND window, HWND bar, const std::string& when) {
  SCOPED_TRACE(when);
  const RECT area = WorkAreaOf(window);
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_GE(frame.left, area.left);
  EXPECT_GE(frame.top, area.top);
  EXPECT_LE(frame.right, area.right);
  EXPECT_LE(frame.bottom, area.bottom);
  RECT client, own;
  GetClientRect(window, &client);
  GetWindowRect(bar, &own);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&own), 2);
  EXPECT_EQ(own.bottom, client.bottom);
  EXPECT_EQ(own.right, client.right);
  EXPECT_EQ(own.left, 0);
}

TEST(RealWindow, ARestoredWindowLargerThanTheWorkAreaShrinksIntoItAndItsLayoutFollows) {
  RECT screen;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
  auto backend = platform::CreateBackend();
  toolkit::TApplication app(*backend);
  app.Initialize();
  BigForm* form = nullptr;
  app.CreateForm(form);
  const int width = form->width, height = form->height;
  form->CreateHandle();
  HWND window = platform::win32::FormHandle(*form);
  HWND bar = HandleOf(*form->Bar);
  ASSERT_TRUE(window && bar);
  backend->ShowMainForm(*form);
  Pump();
  ExpectFits(window, bar, "shown");
  // A window that already fits is left where it is.
  RECT before, after;
  SetWindowPos(window, nullptr, screen.left + 10, screen.top + 10, 300, 200,
               SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(window, &before);
  platform::win32::FitWorkArea(window);
  GetWindowRect(window, &after);
  EXPECT_TRUE(EqualRect(&before, &after));

  // Restored from maximised to a frame that runs off the screen.
  SetWindowPos(window, nullptr, screen.left + 100, screen.top + 50, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  ShowWindow(window, SW_MAXIMIZE);
  Pump();
  ASSERT_TRUE(IsZoomed(window));
  // As the operator restores it, from the window menu or the title bar.
  SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  // The window manager restores it in its own time.
  PumpUntil([&] {
    RECT frame;
    GetWindowRect(window, &frame);
    const RECT area = WorkAreaOf(window);
    return !IsZoomed(window) && frame.left >= area.left && frame.bottom <= area.bottom;
  });
  EXPECT_FALSE(IsZoomed(window));
  ExpectFits(window, bar, "restored from maximised");
  DestroyWindow(window);
  Pump();
}

}  // namespace
