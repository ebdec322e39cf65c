// The layer's own lower-case table against GLib's, on the platform that has GLib.
#include <glib.h>
#include <gtest/gtest.h>

#include "toolkit/Types.h"

TEST(LowerCase, AgreesWithGLibForEveryCapitalAndTitleCaseLetter) {
  int letters = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const GUnicodeType type = g_unichar_type(cp);
    if (type == G_UNICODE_UPPERCASE_LETTER || type == G_UNICODE_TITLECASE_LETTER) {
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
