#include "platform/win32/NotSentView.h"

#include <commctrl.h>

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win32/Browser.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/Notice.h"
#include "platform/win32/PageMessage.h"
#include "platform/win32/WindowPeer.h"
#include "toolkit/Settings.h"
#include "toolkit/Translate.h"

namespace platform::win32 {

using toolkit::Tr;

namespace {

NotSentView* current = nullptr;

constexpr int kList = 100;
constexpr int kCopy = 101;
constexpr int kClear = 102;
constexpr int kSendAgain = 103;
constexpr int kTabs = 104;
constexpr int kSaid = 105;
constexpr int kCopyAndClose = 106;
constexpr wchar_t kListClass[] = L"VarqueloNotSentList";

// The list's window, while it is up.
struct ListWindow {
  NotSentView* view = nullptr;
  HWND list = nullptr;
  HWND tabs = nullptr;
  HWND said = nullptr;
  HWND clear = nullptr;
  HWND send = nullptr;
  bool offered = false;
  bool done = false;
  bool sendAgain = false;
  // Its children at the density it is laid out for, in the system's message font at it.
  std::vector<std::pair<HWND, RECT>> placed;
  int dpi = 96;
  FontHandle font;
  // The tab shown: the keys not sent, or the run's donations.
  bool NotSentShown() const { return !tabs || TabCtrl_GetCurSel(tabs) <= 0; }
};

// The list's window and its children, drawn at 96 pixels per inch.
constexpr SIZE kListClient = {644, 282};
constexpr int kColumnWidths[] = {90, 330, 188};

// The columns at the density, the reason's only beside the keys not sent.
void SizeColumns(const ListWindow& window) {
  for (int column = 0; column < static_cast<int>(std::size(kColumnWidths)); ++column) {
    const bool shown = column < 2 || window.NotSentShown();
    SendMessageW(window.list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
                 shown ? AtDpi(kColumnWidths[column], window.dpi) : 0);
  }
}

// Lays the children out, and sets their font, for the density.
void LayOut(ListWindow& window, int dpi) {
  window.dpi = dpi;
  // The children draw with the old font until each has the new one.
  const FontHandle old = std::exchange(window.font, MessageFont(dpi));
  for (const auto& [child, design] : window.placed) {
    SetWindowPos(child, nullptr, AtDpi(design.left, dpi), AtDpi(design.top, dpi),
                 AtDpi(design.right - design.left, dpi), AtDpi(design.bottom - design.top, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (window.font)
      SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(window.font.get()), TRUE);
  }
  SizeColumns(window);
}

void Fill(const ListWindow& window, const toolkit::NotSentKeys& keys) {
  SendMessageW(window.list, LVM_DELETEALLITEMS, 0, 0);
  int row = 0;
  auto add = [&](std::initializer_list<std::u16string> texts) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    int column = 0;
    for (const std::u16string& text : texts) {
      item.iSubItem = column;
      item.pszText = const_cast<wchar_t*>(Wide(text));
      SendMessageW(window.list, column == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW,
                   column == 0 ? 0 : static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      ++column;
    }
    ++row;
  };
  const bool notSent = window.NotSentShown();
  SizeColumns(window);
  if (notSent) {
    for (const auto& entry : keys.Entries()) {
      add({toolkit::TimeText(entry.when), toolkit::KeyText(entry.key),
           toolkit::ReasonText(entry.reason)});
    }
  } else {
    for (const auto& donation : keys.DonatedKeys()) {
      add({toolkit::TimeText(donation.when), toolkit::KeyText(donation.key)});
    }
  }
  if (window.tabs) {
    std::u16string names[] = {toolkit::NotSentButtonText(keys.Count()),
                              toolkit::DonatedTabText(keys.DonatedKeys().size())};
    for (int i = 0; i < 2; ++i) {
      TCITEMW item = {};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<wchar_t*>(Wide(names[i]));
      SendMessageW(window.tabs, TCM_SETITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
  }
  if (window.clear) EnableWindow(window.clear, notSent);
  if (window.send) EnableWindow(window.send, notSent && window.offered && !keys.Empty());
}

// Every key whole, one a line, as Unicode text on the clipboard. False when the clipboard did
// not take it (another program holds it open, or no memory).
bool Copy(HWND owner, const std::u16string& text) {
  if (!OpenClipboard(owner)) return false;
  bool copied = false;
  EmptyClipboard();
  const SIZE_T bytes = (text.size() + 1) * sizeof(char16_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* locked = GlobalLock(memory)) {
      std::memcpy(locked, text.c_str(), bytes);
      GlobalUnlock(memory);
      // The clipboard owns it from here.
      copied = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
      if (!copied) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
  return copied;
}

LRESULT CALLBACK ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<ListWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(
          window, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      break;
    case WM_NOTIFY:
      if (state && reinterpret_cast<NMHDR*>(lParam)->code == TCN_SELCHANGE) {
        Fill(*state, state->view->List());
        return 0;
      }
      break;
    case WM_COMMAND:
      if (!state) break;
      switch (LOWORD(wParam)) {
        case kCopy: {
          const auto& keys = state->view->List();
          const bool notSent = state->NotSentShown();
          const bool copied =
              Copy(window, notSent ? keys.CopyText(u"\r\n") : keys.DonatedCopyText(u"\r\n"));
          const std::size_t count = notSent ? keys.Count() : keys.DonatedKeys().size();
          SetWindowTextW(state->said, Wide(copied ? toolkit::CopiedText(count)
                                                  : Tr(u"The clipboard did not take the keys")));
          return 0;
        }
        case kClear:
          state->done = false;
          PostMessageW(window, WM_APP, 0, 0);
          return 0;
        case kSendAgain:
          state->sendAgain = true;
          state->done = true;
          return 0;
        case IDCANCEL:
          state->done = true;
          return 0;
        default:
          break;
      }
      break;
    case WM_CLOSE:
      if (state) state->done = true;
      return 0;
    case WM_DPICHANGED:
      // On a monitor of another density: laid out again for it, at the size the system
      // suggests.
      if (state) LayOut(*state, HIWORD(wParam));
      if (const auto* suggested = reinterpret_cast<const RECT*>(lParam)) {
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

std::function<bool(HWND)>& CloseGuard() {
  static std::function<bool(HWND)> guard;
  return guard;
}

toolkit::NotSentKeys::Clock::time_point NotSentView::TimeOf(std::uint32_t typed) const {
  // A key message's time is the system's tick count when it was posted.
  toolkit::KeyClock clock;
  const auto now = toolkit::NotSentKeys::Clock::now();
  clock.Heard(GetTickCount(), now);
  return clock.TimeOf(typed, now);
}

void NotSentView::Donated(const std::u32string& key, std::uint32_t typed) {
  list_.Donated(key, TimeOf(typed));
}

NotSentView::NotSentView() {
  list_.changed = [this] { Update(); };
  current = this;
  CloseGuard() = [this](HWND owner) { return MayClose(owner); };
  Update();
}

NotSentView::~NotSentView() {
  // These callbacks captured this and would outlive the view in static state. An empty text also
  // hides its button.
  CloseGuard() = nullptr;
  ShowNoticeSummary({});
  ShowLossNotice({});
  ShowNoticeButton(NoticeButton::Open, {}, nullptr);
  ShowNoticeButton(NoticeButton::Dismiss, {}, nullptr);
  if (current == this) current = nullptr;
}

void NotSentView::Update() {
  std::u16string summary = toolkit::DonationsText(list_.Donations());
  if (waiting_ > 0) summary += u"   " + toolkit::WaitingText(waiting_);
  ShowNoticeSummary(summary);
  // An empty text hides the button, so it shows only while the list holds keys.
  ShowNoticeButton(NoticeButton::Open,
                   list_.Empty() ? std::u16string() : toolkit::NotSentButtonText(list_.Count()),
                   [this](HWND before) {
                     HWND bar = NoticeButtonWindow(NoticeButton::Open);
                     // The owner is the top-level window around the bar, or the active window when
                     // the button is not showing.
                     OpenList(bar ? GetAncestor(bar, GA_ROOT) : GetActiveWindow(), before);
                   });
  ShowNoticeButton(NoticeButton::Dismiss, LossNotice().empty() ? std::u16string() : Tr(u"Dismiss"),
                   [this](HWND before) {
                     HWND bar = NoticeButtonWindow(NoticeButton::Dismiss);
                     HWND owner = bar ? GetAncestor(bar, GA_ROOT) : nullptr;
                     ShowLossNotice({});
                     // This call replaces the handler that is running now. The bar's procedure
                     // calls a copy of it, so the captured this and the locals stay valid.
                     Update();
                     // The button is gone: the keyboard goes back where it came from.
                     SetFocus(before && IsWindow(before) ? before : owner);
                   });
}

void NotSentView::Waiting(std::size_t count) {
  // An unchanged count skips the redraw of the bar.
  if (count == waiting_) return;
  waiting_ = count;
  Update();
}

void NotSentView::Named(const std::vector<toolkit::NamedKey>& keys, std::uint64_t naming) {
  const std::size_t added =
      list_.Named(keys, naming, [this](std::uint32_t typed) { return TimeOf(typed); });
  lossPending_ = true;
  // Heard without looking.
  if (added > 0) MessageBeep(MB_ICONWARNING);
}

void NotSentView::Notice(const std::u16string& text) {
  // A key-loss notice stays until the operator has seen the keys or dismisses it: the
  // ordinary notices that follow go after it.
  if (std::exchange(lossPending_, false) && !text.empty()) {
    // One notice for the batch: the list's count, then the newest loss.
    ShowLossNotice(list_.Empty() ? text : toolkit::LossNoticeText(list_.Count(), text));
  } else {
    ShowNotice(text);
  }
  Update();
  // Screen readers hear a notice as a change of the status bar's name.
  if (HWND focus = GetActiveWindow()) {
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, focus, OBJID_CLIENT, CHILDID_SELF);
  }
}

bool NotSentView::Shortcut(const MSG& message, HWND owner) {
  // Swallows the release that belongs to a key-down taken below, so the page does not see a key-up
  // without its key-down.
  if (message.message == WM_KEYUP && shortcutKey_ && message.wParam == shortcutKey_) {
    shortcutKey_ = 0;
    return true;
  }
  if (message.message != WM_KEYDOWN || message.wParam != 'N') return false;
  // The top bit means held. Alt rules the shortcut out, which keeps AltGr (Ctrl+Alt) combinations
  // free.
  if ((GetKeyState(VK_CONTROL) & 0x8000) == 0 || (GetKeyState(VK_SHIFT) & 0x8000) == 0 ||
      (GetKeyState(VK_MENU) & 0x8000) != 0 || !owner || !IsWindowEnabled(owner)) {
    return false;
  }
  // Stored before OpenList, which does not return until the list has closed.
  shortcutKey_ = message.wParam;
  OpenList(owner, GetFocus());
  return true;
}

void NotSentView::OpenList(HWND owner, HWND before) {
  if (!owner || !IsWindowEnabled(owner)) return;
  // Opening the list is seeing the keys: their notice has done its work.
  ShowLossNotice({});
  Update();
  // As after our other boxes, from where the keyboard was before the list's button took it.
  KeyboardBackAfterBox::Places places = KeyboardBackAfterBox::Win32();
  places.focus = [before] { return before; };
  std::optional<KeyboardBackAfterBox> keyboard(std::in_place, owner, std::move(places));
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW kind = {};
  kind.cbSize = sizeof kind;
  if (!GetClassInfoExW(instance, kListClass, &kind)) {
    kind.cbSize = sizeof kind;
    kind.lpfnWndProc = ListProc;
    kind.hInstance = instance;
    kind.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    kind.lpszClassName = kListClass;
    RegisterClassExW(&kind);
  }
  ListWindow state;
  state.view = this;
  // Sized for the owner's monitor, as the window that opens it.
  const int dpi = DpiOf(owner);
  constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  RECT frame = {0, 0, AtDpi(kListClient.cx, dpi), AtDpi(kListClient.cy, dpi)};
  FrameForDpi(frame, style, WS_EX_DLGMODALFRAME, dpi);
  HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME, kListClass, Wide(Tr(u"Access keys not sent")),
                                style, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                frame.bottom - frame.top, owner, nullptr, instance, &state);
  if (!window) return;
  auto child = [&](const wchar_t* kind, const std::u16string& text, DWORD style, int id, int x,
                   int y, int w, int h) {
    HWND made = CreateWindowExW(0, kind, Wide(text), WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x,
                                y, w, h, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                instance, nullptr);
    state.placed.emplace_back(made, RECT{x, y, x + w, y + h});
    return made;
  };
  // The keys not sent, and beside them the keys this run donated.
  state.tabs = child(WC_TABCONTROLW, u"", 0, kTabs, 8, 8, 628, 24);
  for (int i = 0; i < 2; ++i) {
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(L"");
    SendMessageW(state.tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
  state.list =
      child(WC_LISTVIEWW, u"", WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER, kList,
            8, 34, 628, 178);
  // What Copy did.
  state.said = child(L"STATIC", u"", SS_LEFT, kSaid, 8, 218, 628, 22);
  SetWindowLongPtrW(state.said, GWL_STYLE, GetWindowLongPtrW(state.said, GWL_STYLE) & ~WS_TABSTOP);
  SetWindowLongPtrW(state.list, GWL_EXSTYLE,
                    GetWindowLongPtrW(state.list, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
  SendMessageW(state.list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
               LVS_EX_FULLROWSELECT);
  const std::u16string headings[] = {Tr(u"Scanned at"), Tr(u"Access key"), Tr(u"Reason")};
  for (int column = 0; column < 3; ++column) {
    LVCOLUMNW heading = {};
    heading.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    heading.pszText = const_cast<wchar_t*>(Wide(headings[column]));
    heading.cx = kColumnWidths[column];
    heading.iSubItem = column;
    SendMessageW(state.list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&heading));
  }
  child(L"BUTTON", Tr(u"Copy"), BS_PUSHBUTTON, kCopy, 8, 246, 110, 26);
  state.clear = child(L"BUTTON", Tr(u"Clear"), BS_PUSHBUTTON, kClear, 124, 246, 110, 26);
  state.send = child(L"BUTTON", Tr(u"Send again"), BS_PUSHBUTTON, kSendAgain, 410, 246, 110, 26);
  HWND close = child(L"BUTTON", Tr(u"Close"), BS_DEFPUSHBUTTON, IDCANCEL, 526, 246, 110, 26);
  LayOut(state, dpi);
  // Offered only on a page that has the donation's two elements.
  const std::vector<ElementCall> donation = {{settings::page::kDonateButtonName, 0, u"click"},
                                             {settings::page::kAccessKeyFieldName, 0, u"focus"}};
  bool donationPage = false;
  try {
    donationPage = TopDocumentUsable(donation);
  } catch (...) {
  }
  state.offered = donationPage;
  Fill(state, list_);
  RECT ownerRect, own;
  GetWindowRect(owner, &ownerRect);
  GetWindowRect(window, &own);
  SetWindowPos(window, nullptr,
               ownerRect.left + ((ownerRect.right - ownerRect.left) - (own.right - own.left)) / 2,
               ownerRect.top + ((ownerRect.bottom - ownerRect.top) - (own.bottom - own.top)) / 2, 0,
               0, SWP_NOSIZE | SWP_NOZORDER);
  EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOW);
  SetFocus(close);
  // A modal loop of its own: the thread's message filter sees its keys, as a dialog's.
  MSG message;
  while (!state.done && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_APP && message.hwnd == window) {
      list_.Clear();
      Fill(state, list_);
      continue;
    }
    if (CallMsgFilterW(&message, MSGF_DIALOGBOX)) continue;
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
      state.done = true;
      continue;
    }
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (message.message == WM_QUIT) PostQuitMessage(static_cast<int>(message.wParam));
  EnableWindow(owner, TRUE);
  DestroyWindow(window);
  SetActiveWindow(owner);
  keyboard.reset();
  // With no page to take it, the keyboard never stays on the button that opened the list.
  if (HWND button = NoticeButtonWindow(NoticeButton::Open); button && GetFocus() == button) {
    SetFocus(before && IsWindow(before) && before != button ? before : owner);
  }
  if (!state.sendAgain) return;
  std::vector<std::u32string> keys;
  for (const auto& entry : list_.Entries()) keys.push_back(entry.key);
  SendAgain(keys);
}

// Typed into the page as a scan: key messages posted to the page's window, which take the
// loop's usual road (the key path, the filter, translation), so every rule of a scan holds.
void NotSentView::SendAgain(const std::vector<std::u32string>& keys) {
  try {
    RunElementCall({settings::page::kAccessKeyFieldName, 0, u"focus"});
  } catch (...) {
    ShowNotice(Tr(u"This is not the donation page: no access key was sent again."));
    return;
  }
  HWND page = BrowserDocumentWindow();
  if (!page) return;
  SetFocus(page);
  auto post = [page](UINT vk) {
    const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    PostMessageW(page, WM_KEYDOWN, vk, 1 | (static_cast<LPARAM>(scan) << 16));
    PostMessageW(page, WM_KEYUP, vk,
                 1 | (static_cast<LPARAM>(scan) << 16) | (1u << 30) | (1u << 31));
  };
  for (const std::u32string& key : keys) {
    for (char32_t c : key) {
      const SHORT found = c < 0x10000 ? VkKeyScanW(static_cast<wchar_t>(c)) : -1;
      if (found == -1) continue;
      post(LOBYTE(found));
    }
    post(VK_RETURN);
  }
  ShowNotice(toolkit::SentAgainText(keys.size()));
}

bool NotSentView::MayClose(HWND owner) {
  const toolkit::KeysAtRisk risk = atRisk ? atRisk() : toolkit::KeysAtRisk{};
  if (list_.Empty() && risk.waiting.empty() && risk.answersDue == 0) return true;
  const std::u16string title = toolkit::Utf8ToUnicode(settings::not_sent::kCloseTitle);
  const std::u16string heading = toolkit::CloseHeadingText();
  const std::u16string counts =
      toolkit::CloseQuestionText(list_.Count(), risk) + u"\n\n" +
      Tr(u"Copy and close puts every one of them on the clipboard, whole.");
  const std::u16string copyAndClose = Tr(u"Copy and close"), close = Tr(u"Close"),
                       cancel = Tr(u"Cancel");
  int answer = IDCANCEL;
  using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  auto taskDialog = controls ? reinterpret_cast<TaskDialogFunction>(reinterpret_cast<void*>(
                                   GetProcAddress(controls, "TaskDialogIndirect")))
                             : nullptr;
  bool asked = false;
  if (taskDialog) {
    // Close answers as the Yes of a plain question would.
    const TASKDIALOG_BUTTON buttons[] = {
        {kCopyAndClose, Wide(copyAndClose)}, {IDYES, Wide(close)}, {IDCANCEL, Wide(cancel)}};
    TASKDIALOGCONFIG config = {};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.hInstance = GetModuleHandleW(nullptr);
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = Wide(title);
    // The program's icon, where the program has one; the warning sign otherwise.
    HICON icon = LoadIconW(config.hInstance, MAKEINTRESOURCEW(1));
    if (icon) {
      config.dwFlags |= TDF_USE_HICON_MAIN;
      config.hMainIcon = icon;
    } else {
      config.pszMainIcon = TD_WARNING_ICON;
    }
    config.pszMainInstruction = Wide(heading);
    config.pszContent = Wide(counts);
    config.cButtons = 3;
    config.pButtons = buttons;
    // The safe answer is the default: an Enter typed without looking keeps the keys.
    config.nDefaultButton = IDCANCEL;
    asked = SUCCEEDED(taskDialog(&config, &answer, nullptr, nullptr));
  }
  if (!asked) {
    // Without the task dialog: Yes closes, No copies and closes.
    const std::u16string text = heading + u"\n\n" + counts + u"\n\n" + Tr(u"Yes") + u": " + close +
                                u"; " + Tr(u"No") + u": " + copyAndClose;
    const int box = MessageBoxW(owner, Wide(text), Wide(title),
                                MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3);
    answer = box == IDNO ? kCopyAndClose : box;
  }
  if (answer == kCopyAndClose) {
    // Read again: what was at risk may have changed while the question was up. The clipboard
    // keeps a text set with SetClipboardData after its owner has gone. Keys the clipboard did
    // not take are not closed away.
    if (Copy(owner,
             toolkit::CloseCopyText(list_, atRisk ? atRisk() : toolkit::KeysAtRisk{}, u"\r\n"))) {
      return true;
    }
    ShowNotice(Tr(u"The clipboard did not take the keys: the program stays open"));
    return false;
  }
  return answer == IDYES;
}

}  // namespace platform::win32
