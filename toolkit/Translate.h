// The program's own texts in the desktop's language. English is the source language: wrap each
// text where it is written, keeping its type, and po/ picks it up (see po/README.md):
//
//   throw Exception(Tr(u"There is no next page"));
//   Notice(Tr("The page stopped working and was loaded again."));
//   Tr(u"The address {} is not valid", {address})   // each {} takes the next argument
//
// A platform with no catalogue shows the English text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "toolkit/Types.h"

namespace toolkit {

// Looks up an English text (UTF-8) and answers its translation, or the text itself.
using Translator = std::string (*)(const std::string& english);
// The backend installs its catalogue here when it starts.
void SetTranslator(Translator translator);
// The same for a text whose form follows a number: English singular, plural and the number.
using PluralTranslator = std::string (*)(const std::string& singular, const std::string& plural,
                                         unsigned long n);
void SetPluralTranslator(PluralTranslator translator);

UnicodeString Tr(std::u16string_view english);
std::string Tr(std::string_view english);
UnicodeString Tr(std::u16string_view english, std::initializer_list<std::u16string_view> args);
std::string Tr(std::string_view english, std::initializer_list<std::string_view> args);
// The form for `n` (English: the singular for 1), its {} filled with `n` first, then `args`.
UnicodeString TrN(std::u16string_view singular, std::u16string_view plural, unsigned long n,
                  std::initializer_list<std::u16string_view> args = {});

}  // namespace toolkit
