/*
 * Turns automation values into text by visiting the variant, with one overload for each
 * alternative. Integers and doubles are formatted as narrow strings first and widened at the end,
 * while a null or an object leaves by exception instead of giving text.
 */
#include "browser/Variant.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace browser {

namespace {

UnicodeString Ascii(const std::string& text) {
  // Each byte becomes one character with no decoding, so the text has to be plain ASCII, as
  // formatted numbers are.
  return UnicodeString(text.begin(), text.end());
}

// As it never returns, the visitor's overloads for null and objects need no return value.
[[noreturn]] void CannotConvert(const char* type) {
  throw toolkit::Exception(std::string("Could not convert variant of type (") + type +
                           ") into type (String)");
}

}  // namespace

UnicodeString FloatToText(double value) {
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text = buffer;
  // %G writes E+20 or E-05; the usual form is E20 and E-5.
  const auto e = text.find('E');
  if (e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
    // Drops leading zeros but keeps the last digit: "05" has its first other digit at 1 and
    // becomes "5", while "00" finds none, so size - 1 applies and leaves "0".
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = mantissa + "E" + (negative ? "-" : "") + exponent;
  }
  return Ascii(text);
}

UnicodeString VarToText(const OleVariant& value) {
  struct Visitor {
    UnicodeString operator()(VarEmpty) const { return {}; }
    UnicodeString operator()(VarNull) const { CannotConvert("Null"); }
    UnicodeString operator()(bool b) const { return b ? u"True" : u"False"; }
    UnicodeString operator()(std::int32_t i) const { return Ascii(std::to_string(i)); }
    UnicodeString operator()(std::int64_t i) const { return Ascii(std::to_string(i)); }
    UnicodeString operator()(double d) const { return FloatToText(d); }
    UnicodeString operator()(const UnicodeString& s) const { return s; }
    UnicodeString operator()(const DispatchPtr&) const { CannotConvert("Dispatch"); }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace browser
