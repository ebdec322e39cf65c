/*
 * Turns failed HRESULTs into readable text and layer strings into BSTRs that their Bstr owner
 * frees.
 */
#include "platform/win32/Com.h"

#include <cstdio>

namespace platform::win32 {

namespace {

const wchar_t* Wide(const std::u16string& text) {
  // The cast below reads the same units under another type, which needs both to be equally wide,
  // as on Windows.
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

}  // namespace

std::u16string HResultText(HRESULT hr) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string text;
  if (length > 0 && buffer) text.assign(reinterpret_cast<const char16_t*>(buffer), length);
  if (buffer) LocalFree(buffer);
  // System messages end in a full stop and a line break, which would spoil a text that Check puts
  // after the call's name.
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ' ||
                           text.back() == u'.')) {
    text.pop_back();
  }
  if (text.empty()) {
    char code[16];
    // For E_FAIL this gives 0x80004005: ten characters and the terminator, well within the buffer.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    text = u"error " + toolkit::Utf8ToUnicode(code);
  }
  return text;
}

Bstr::Bstr(const std::u16string& text)
    : s_(SysAllocStringLen(Wide(text), static_cast<UINT>(text.size()))) {
  if (!s_) throw toolkit::Exception(u"Out of memory for a string");
}

}  // namespace platform::win32
