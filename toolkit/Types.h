// Basic types of the component layer: strings, geometry, the message record and the exception
// that every error of the program travels as.
#pragma once

#include <array>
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
// The simple lower-case mapping of a code point (itself when it has none) in one Unicode
// version, LowerCaseUnicodeVersion() (major, minor): a code point assigned after it lowers to
// itself.
char32_t LowerCase(char32_t cp);
std::array<int, 2> LowerCaseUnicodeVersion();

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

// The platform's message numbers and codes the layer and the program use, under names of their
// own: a backend that also includes the platform's headers sees its macros and these side by side.
inline constexpr std::uint32_t WmNull = 0x0000;
inline constexpr std::uint32_t WmKeyDown = 0x0100;
inline constexpr std::uint32_t WmKeyUp = 0x0101;
inline constexpr std::uint32_t WmSysKeyDown = 0x0104;
inline constexpr std::uint32_t WmSysKeyUp = 0x0105;
inline constexpr std::uint32_t WmSysCommand = 0x0112;
inline constexpr std::uint32_t WmUser = 0x0400;
inline constexpr std::uint32_t ScMinimize = 0xF020;
inline constexpr std::uint32_t ScScreenSave = 0xF140;
inline constexpr std::uint32_t SbGetRect = WmUser + 10;
inline constexpr std::uint16_t VkReturn = 0x0D;
inline constexpr int SwShowMinNoActive = 7;

// Every error raised by the layer or the program.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  explicit Exception(const UnicodeString& message) : std::runtime_error(UnicodeToUtf8(message)) {}
};

}  // namespace toolkit
