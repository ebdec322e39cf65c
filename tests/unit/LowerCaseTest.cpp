// The layer's own lower-case table against GLib's, on the platform that has GLib. The table
// follows one Unicode version whatever the machine's libraries know: GLib is asked only about
// the code points that version had (their age from ICU, which knows every version up to its
// own), and every code point assigned later lowers to itself.
#include <glib.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <array>

#include "toolkit/Types.h"

namespace {

std::array<int, 2> Age(char32_t cp) {
  UVersionInfo age;
  u_charAge(static_cast<UChar32>(cp), age);
  return {age[0], age[1]};
}

TEST(LowerCase, AgreesWithGLibForEveryCapitalAndTitleCaseLetter) {
  const std::array<int, 2> version = toolkit::LowerCaseUnicodeVersion();
  UVersionInfo known;
  u_getUnicodeVersion(known);
  ASSERT_GE((std::array<int, 2>{known[0], known[1]}), version)
      << "this machine's ICU cannot tell which code points the table's Unicode version had";
  int letters = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const std::array<int, 2> age = Age(cp);
    if (age > version) {
      EXPECT_EQ(toolkit::LowerCase(cp), cp)
          << "assigned later: " << std::hex << static_cast<std::uint32_t>(cp);
      continue;
    }
    const GUnicodeType type = g_unichar_type(cp);
    if (age == std::array<int, 2>{0, 0}) {
      EXPECT_EQ(toolkit::LowerCase(cp), cp) << std::hex << static_cast<std::uint32_t>(cp);
    } else if (type == G_UNICODE_UPPERCASE_LETTER || type == G_UNICODE_TITLECASE_LETTER) {
      ++letters;
      EXPECT_EQ(static_cast<std::uint32_t>(toolkit::LowerCase(cp)), g_unichar_tolower(cp))
          << std::hex << static_cast<std::uint32_t>(cp);
    } else if (type == G_UNICODE_LOWERCASE_LETTER || type == G_UNICODE_UNASSIGNED ||
               type == G_UNICODE_DECIMAL_NUMBER || type == G_UNICODE_SURROGATE) {
      EXPECT_EQ(toolkit::LowerCase(cp), cp) << std::hex << static_cast<std::uint32_t>(cp);
    }
  }
  EXPECT_GT(letters, 1800);
}

// Capitals of Unicode 16.0, which the libraries of newer systems lower: the table, made from
// an ICU that knows them, must still leave them as they are.
TEST(LowerCase, LeavesCapitalsOfLaterVersionsAsTheyAre) {
  ASSERT_LT(toolkit::LowerCaseUnicodeVersion(), (std::array<int, 2>{16, 0}))
      << "the table follows Unicode 16.0 or later: these are its letters now";
  for (const char32_t cp : {U'\u1C89', U'\uA7CB', U'\uA7DC', U'\U00010D50', U'\U00010D65'}) {
    EXPECT_EQ(toolkit::LowerCase(cp), cp) << std::hex << static_cast<std::uint32_t>(cp);
  }
}

}  // namespace
