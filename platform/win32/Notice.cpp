#include "platform/win32/Notice.h"

#include <commctrl.h>

#include "platform/win32/WindowPeer.h"

namespace platform::win32 {
namespace {

struct NoticeState {
  std::u16string text;
  std::u16string summary;
  bool warning = false;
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
  std::u16string shown = state.summary;
  if (!shown.empty() && !state.text.empty()) shown += u"   ";
  shown += state.text;
  SendMessageW(window, SB_SETTEXTW, static_cast<WPARAM>(state.part),
               reinterpret_cast<LPARAM>(Wide(shown)));
  SendMessageW(window, SB_SETICON, static_cast<WPARAM>(state.part),
               reinterpret_cast<LPARAM>(state.warning ? LoadIconW(nullptr, IDI_WARNING) : nullptr));
}

}  // namespace

void ShowNotice(const std::u16string& text) {
  State().text = text;
  Update();
}

void ShowNoticeSummary(const std::u16string& summary, bool warning) {
  State().summary = summary;
  State().warning = warning;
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
