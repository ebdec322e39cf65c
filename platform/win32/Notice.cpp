#include "platform/win32/Notice.h"

#include <commctrl.h>

#include "platform/win32/WindowPeer.h"

namespace platform::win32 {
namespace {

struct NoticeState {
  std::u16string text;
  Win32Host* bar = nullptr;
  int part = 0;
};

NoticeState& State() {
  static NoticeState state;
  return state;
}

void Update() {
  const NoticeState& state = State();
  // A bar the system destroyed with its parent has no window, nor its handle any longer.
  HWND window = state.bar ? state.bar->Handle() : nullptr;
  if (!window) return;
  SendMessageW(window, SB_SETTEXTW, static_cast<WPARAM>(state.part),
               reinterpret_cast<LPARAM>(Wide(state.text)));
}

}  // namespace

void ShowNotice(const std::u16string& text) {
  State().text = text;
  Update();
}

void ClearNotice() {
  ShowNotice({});
}

void SetNoticeBar(Win32Host* bar, int part) {
  NoticeState& state = State();
  state.bar = bar;
  state.part = part;
  Update();
}

}  // namespace platform::win32
