/*
 * Looks texts up through two installed function pointers and then fills their {} slots. The
 * lookups work in UTF-8, so UTF-16 texts are converted on the way in and back. While a pointer is
 * null, its lookups give the English text, still filled.
 */
#include "toolkit/Translate.h"

namespace toolkit {
namespace {

Translator translator = nullptr;
PluralTranslator pluralTranslator = nullptr;

template <class String, class View>
String Fill(String text, std::initializer_list<View> args) {
  static constexpr typename String::value_type slot[] = {'{', '}', 0};
  std::size_t at = 0;
  for (View arg : args) {
    at = text.find(slot, at);
    if (at == String::npos) break;
    text.replace(at, 2, arg);
    // Moving past the inserted text keeps a {} inside an argument literal: "{} of {}" with "{}"
    // and "5" gives "{} of 5".
    at += arg.size();
  }
  return text;
}

}  // namespace

void SetTranslator(Translator given) {
  translator = given;
}

void SetPluralTranslator(PluralTranslator given) {
  pluralTranslator = given;
}

UnicodeString TrN(std::u16string_view singular, std::u16string_view plural, unsigned long n,
                  std::initializer_list<std::u16string_view> args) {
  UnicodeString text;
  if (pluralTranslator) {
    text = Utf8ToUnicode(pluralTranslator(UnicodeToUtf8(singular), UnicodeToUtf8(plural), n));
  } else {
    // Zero takes the plural here.
    text = UnicodeString(n == 1 ? singular : plural);
  }
  const UnicodeString count = Utf8ToUnicode(std::to_string(n));
  // The count must go in first, as it uses up the first slot and leaves the later ones to args:
  // "{} of {}" with n = 3 and "10" gives "3 of 10".
  text = Fill(std::move(text), {std::u16string_view(count)});
  return Fill(std::move(text), args);
}

std::string Tr(std::string_view english) {
  std::string text(english);
  return translator ? translator(text) : text;
}

UnicodeString Tr(std::u16string_view english) {
  if (!translator) return UnicodeString(english);
  return Utf8ToUnicode(translator(UnicodeToUtf8(english)));
}

UnicodeString Tr(std::u16string_view english, std::initializer_list<std::u16string_view> args) {
  return Fill(Tr(english), args);
}

std::string Tr(std::string_view english, std::initializer_list<std::string_view> args) {
  return Fill(Tr(english), args);
}

}  // namespace toolkit
