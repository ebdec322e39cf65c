#include "platform/win32/Notice.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/win32/WindowPeer.h"
#include "toolkit/Application.h"
#include "toolkit/Layout.h"

namespace platform::win32 {
namespace {

constexpr UINT_PTR kSubclassId = 1;
constexpr int kFirstButtonId = 0x5E00;
constexpr int kGap = 4;
// A button's text and the room around it; the text's width when it cannot be measured.
constexpr int kButtonPadding = 16;
constexpr int kUnmeasuredText = 60;
// The buttons stand this far inside the bar's part, above and below.
constexpr int kButtonInset = 1;

struct Button {
  std::u16string text;
  std::function<void(HWND)> clicked;
  HWND window = nullptr;
};

struct NoticeState {
  std::u16string text;
  std::u16string summary;
  std::u16string loss;
  Win32Host* bar = nullptr;
  int part = 0;
  // Laid out right to left: the list's button at the end, the dismissal before it.
  std::array<Button, 2> buttons;
  // Where the keyboard was before a button took it with the click.
  HWND before = nullptr;
};

NoticeState& State() {
  static NoticeState state;
  return state;
}

Button& ButtonOf(NoticeButton which) {
  return State().buttons[which == NoticeButton::Open ? 0 : 1];
}

bool IsNoticeButton(HWND window) {
  for (const Button& button : State().buttons) {
    if (window && button.window == window) return true;
  }
  return false;
}

// Clicked with the mouse, a push button takes the keyboard: the window it came from is kept.
LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                            DWORD_PTR) {
  if (message == WM_SETFOCUS && !IsNoticeButton(reinterpret_cast<HWND>(wParam))) {
    State().before = reinterpret_cast<HWND>(wParam);
  } else if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, ButtonProc, kSubclassId);
    for (Button& button : State().buttons) {
      if (button.window == window) button.window = nullptr;
    }
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

void Place(HWND bar) {
  NoticeState& state = State();
  RECT part;
  if (!SendMessageW(bar, SB_GETRECT, static_cast<WPARAM>(state.part),
                    reinterpret_cast<LPARAM>(&part))) {
    return;
  }
  RECT client;
  GetClientRect(bar, &client);
  // The last part runs under the size grip.
  int right = std::min(part.right, client.right - GetSystemMetrics(SM_CXVSCROLL));
  HDC dc = GetDC(bar);
  HGDIOBJ old =
      dc ? SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(bar, WM_GETFONT, 0, 0)))
         : nullptr;
  std::vector<Button*> shown;
  std::vector<int> widths;
  for (Button& button : state.buttons) {
    if (!button.window) continue;
    if (button.text.empty()) {
      ShowWindow(button.window, SW_HIDE);
      continue;
    }
    SIZE size = {kUnmeasuredText, 0};
    if (dc) {
      GetTextExtentPoint32W(dc, Wide(button.text), static_cast<int>(button.text.size()), &size);
    }
    shown.push_back(&button);
    widths.push_back(size.cx + kButtonPadding);
  }
  const auto boxes = toolkit::layout::RightToLeft(
      {part.left, part.top + kButtonInset, right, part.bottom - kButtonInset}, widths, kGap);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const toolkit::TRect& box = boxes[i];
    SetWindowPos(shown[i]->window, nullptr, box.Left, box.Top, box.Right - box.Left,
                 box.Bottom - box.Top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  if (dc) {
    SelectObject(dc, old);
    ReleaseDC(bar, dc);
  }
}

LRESULT CALLBACK BarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                         DWORD_PTR) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        for (Button& button : State().buttons) {
          if (!button.window || button.window != reinterpret_cast<HWND>(lParam)) continue;
          // The handler may open a box of its own: it runs on a copy, and outside the click.
          auto clicked = button.clicked;
          const HWND before = std::exchange(State().before, nullptr);
          if (clicked) toolkit::AtEventBoundary([&] { clicked(before); });
          return 0;
        }
      }
      break;
    case WM_SIZE: {
      const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
      Place(window);
      return result;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, BarProc, kSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

void Update() {
  NoticeState& state = State();
  // A bar the system destroyed with its parent has no window, nor its handle any longer.
  HWND window = state.bar ? state.bar->Handle() : nullptr;
  if (!window) return;
  std::u16string shown = state.summary;
  for (const std::u16string* text : {&state.loss, &state.text}) {
    if (!shown.empty() && !text->empty()) shown += u"   ";
    shown += *text;
  }
  SendMessageW(window, SB_SETTEXTW, static_cast<WPARAM>(state.part),
               reinterpret_cast<LPARAM>(Wide(shown)));
  SendMessageW(
      window, SB_SETICON, static_cast<WPARAM>(state.part),
      reinterpret_cast<LPARAM>(state.loss.empty() ? nullptr : LoadIconW(nullptr, IDI_WARNING)));
  SetWindowSubclass(window, BarProc, kSubclassId, 0);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  int id = kFirstButtonId;
  for (Button& button : state.buttons) {
    ++id;
    if (button.window && GetParent(button.window) != window) button.window = nullptr;
    if (button.window || button.text.empty()) {
      if (button.window) SetWindowTextW(button.window, Wide(button.text));
      continue;
    }
    // No tab stop: the keyboard reaches the list by its shortcut, and stays with the page.
    button.window = CreateWindowExW(0, L"BUTTON", Wide(button.text), WS_CHILD | BS_PUSHBUTTON, 0, 0,
                                    0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                    GetModuleHandleW(nullptr), nullptr);
    if (!button.window) continue;
    if (font) SendMessageW(button.window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowSubclass(button.window, ButtonProc, kSubclassId, 0);
  }
  Place(window);
}

}  // namespace

void ShowNotice(const std::u16string& text) {
  State().text = text;
  Update();
}

void ShowNoticeSummary(const std::u16string& summary) {
  State().summary = summary;
  Update();
}

void ShowLossNotice(const std::u16string& text) {
  State().loss = text;
  Update();
}

const std::u16string& LossNotice() {
  return State().loss;
}

void ClearNotice() {
  ShowNotice({});
}

void ShowNoticeButton(NoticeButton which, const std::u16string& text,
                      std::function<void(HWND before)> clicked) {
  Button& button = ButtonOf(which);
  button.text = text;
  button.clicked = std::move(clicked);
  Update();
}

HWND NoticeButtonWindow(NoticeButton which) {
  const Button& button = ButtonOf(which);
  return button.text.empty() ? nullptr : button.window;
}

void SetNoticeBar(Win32Host* bar, int part) {
  NoticeState& state = State();
  state.bar = bar;
  state.part = part;
  Update();
}

}  // namespace platform::win32
