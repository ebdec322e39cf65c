/*
 * Checks how the values handled in late-bound calls turn into text or into an object, and which of
 * them raise instead. An empty value reads as empty text but a null does not, and a value without
 * an object stops a chain of calls at that link.
 */
#include <gtest/gtest.h>

#include <limits>

#include "browser/Dispatch.h"
#include "browser/Variant.h"

using browser::OleVariant;
using browser::VarToText;
using toolkit::UnicodeString;

// Fractions carry at most 15 significant digits, so 1/3 ends after fifteen threes, and exponents
// have neither a plus sign nor padding.
TEST(VarToText, ConvertsEachKindOfValue) {
  const struct {
    OleVariant value;
    UnicodeString text;
  } cases[] = {
      {UnicodeString(u"http://127.0.0.1:8347/doacao"), u"http://127.0.0.1:8347/doacao"},
      {UnicodeString(u""), u""},
      {browser::VarEmpty{}, u""},
      {std::int32_t{42}, u"42"},
      {std::int32_t{-7}, u"-7"},
      {std::int64_t{std::numeric_limits<std::int64_t>::min()}, u"-9223372036854775808"},
      {0.5, u"0.5"},
      {-2.25, u"-2.25"},
      {1e20, u"1E20"},
      {1.5e-7, u"1.5E-7"},
      {1.0 / 3.0, u"0.333333333333333"},
      {100.0, u"100"},
      {true, u"True"},
      {false, u"False"},
  };
  for (const auto& c : cases) EXPECT_EQ(VarToText(c.value), c.text);
}

TEST(VarToText, NullAndObjectsRaise) {
  EXPECT_THROW(VarToText(browser::VarNull{}), toolkit::Exception);
  EXPECT_THROW(VarToText(browser::DispatchPtr{}), toolkit::Exception);
}

TEST(ObjectOf, RaisesWhenALinkYieldsNoObject) {
  EXPECT_THROW(browser::ObjectOf(browser::VarEmpty{}, u"Document"), toolkit::Exception);
  EXPECT_THROW(browser::ObjectOf(browser::VarNull{}, u"Document"), toolkit::Exception);
  EXPECT_THROW(browser::ObjectOf(browser::DispatchPtr{}, u"Document"), toolkit::Exception);
  // A null target raises the same kind of exception instead of being called through.
  EXPECT_THROW(browser::LateInvoke(nullptr, u"click", browser::DispatchMethod), toolkit::Exception);
}
