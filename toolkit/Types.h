// Basic types of the component layer: strings, geometry, the message record and the exception
// that every error of the program travels as.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace toolkit {

// Texts are UTF-16 throughout, as the behaviour is written for a UTF-16 platform.
using UnicodeString = std::u16string;

// Invalid input never throws: bad sequences become U+FFFD.
UnicodeString Utf8ToUnicode(std::string_view text);
std::string UnicodeToUtf8(std::u16string_view text);
// The simple lower-case mapping of a code point (itself when it has none).
char32_t LowerCase(char32_t cp);

struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

using WindowHandle = void*;

// The message record the application's filter receives, Windows-shaped on every platform so
// that the filter is one piece of code.
struct TMsg {
  WindowHandle hwnd = nullptr;
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  std::uint32_t time = 0;
  TPoint pt;
};

// Guarded so that a backend which also includes the platform's own headers sees one definition.
#ifndef WM_KEYDOWN
inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_KEYUP = 0x0101;
inline constexpr std::uint32_t WM_CHAR = 0x0102;
inline constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t SC_MINIMIZE = 0xF020;
inline constexpr std::uint32_t SC_CLOSE = 0xF060;
inline constexpr std::uint32_t SC_SCREENSAVE = 0xF140;
inline constexpr std::uint32_t SB_GETRECT = WM_USER + 10;
inline constexpr std::uint32_t VK_RETURN = 0x0D;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
#endif

// Every error raised by the layer or the program.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  explicit Exception(const UnicodeString& message) : std::runtime_error(UnicodeToUtf8(message)) {}
};

}  // namespace toolkit
