#include "platform/win32/PageMessage.h"

#include "platform/win32/Com.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/WindowPeer.h"
#include "toolkit/Application.h"

namespace platform::win32 {

std::u16string ProgramTitle() {
  if (toolkit::Application) return toolkit::Application->Title();
  std::u16string path(MAX_PATH, u'\0');
  const DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()),
                                          static_cast<DWORD>(path.size()));
  path.resize(length < path.size() ? length : 0);
  return toolkit::ErrorReportTitle(toolkit::UnicodeToUtf8(path));
}

UINT PageMessageStyle(DWORD asked) {
  // Modal to the main window alone: a system-modal or topmost box would sit above every other
  // program, a service or desktop-only box has no owner, and help would need a help file the
  // program does not have.
  constexpr DWORD kept =
      MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK | MB_RIGHT | MB_RTLREADING | MB_SETFOREGROUND;
  return static_cast<UINT>(asked & kept) | MB_APPLMODAL;
}

int ShowPageMessage(HWND inside, const std::u16string& text, DWORD asked) {
  HWND owner = inside ? GetAncestor(inside, GA_ROOT) : nullptr;
  if (!owner) throw toolkit::Exception(u"A message of the page has no window to be shown in");
  int pressed = 0;
  DWORD error = 0;
  {
    const KeyboardBackAfterBox keyboard(owner);
    pressed = MessageBoxW(owner, Wide(text), Wide(ProgramTitle()), PageMessageStyle(asked));
    if (pressed == 0) error = GetLastError();
  }
  if (pressed == 0) {
    throw toolkit::Exception(u"A message of the page could not be shown: " +
                             HResultText(HRESULT_FROM_WIN32(error)));
  }
  return pressed;
}

}  // namespace platform::win32
