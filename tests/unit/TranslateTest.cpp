/*
 * Checks how an English text is looked up in the installed translator and how arguments then fill
 * its {} slots, for both UTF-8 and UTF-16 text. Lookup comes before filling, so the slots that
 * count are those of the translated text. The translator is state shared by the whole process: the
 * first test needs it absent, and the fixture installs a small catalogue before each of its tests
 * and removes it afterwards. The last test follows translated messages through a guarded call into
 * the error report.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "FakeBackend.h"
#include "toolkit/Application.h"
#include "toolkit/Translate.h"

using toolkit::Tr;
using toolkit::UnicodeString;

namespace {

std::string Portuguese(const std::string& english) {
  static const std::map<std::string, std::string> catalogue = {
      {"There is no next page", "Não há página seguinte"},
      {"Unknown error", "Erro desconhecido"},
      {"The address {} is not valid", "Endereço inválido: {}"},
      {"From {} to {}", "Para {1}? Não: de {} a {}"},
  };
  // A text without an entry comes back unchanged, so a gap in the catalogue shows English instead
  // of nothing.
  const auto found = catalogue.find(english);
  return found == catalogue.end() ? english : found->second;
}

// A catalogue for one test, as the backend installs one at start.
class WithCatalogue : public ::testing::Test {
 protected:
  void SetUp() override { toolkit::SetTranslator(Portuguese); }
  void TearDown() override { toolkit::SetTranslator(nullptr); }
};

}  // namespace

// Filling goes on after the inserted text and does not read it again: for {}{} with the arguments
// {} and x, the first slot receives {}, the second x, and the result is {}x. Surplus slots stay
// visible and surplus arguments are dropped.
TEST(Translate, WithoutACatalogueTheEnglishTextStandsAndEachSlotTakesTheNextArgument) {
  const struct {
    std::string english;
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {"There is no next page", {}, "There is no next page"},
      {"The address {} is not valid", {"http://["}, "The address http://[ is not valid"},
      {"From {} to {}", {"a", "b"}, "From a to b"},
      {"From {} to {}", {"a"}, "From a to {}"},  // a slot left without argument
      {"No slot", {"unused"}, "No slot"},        // an argument left without slot
      {"{}{}", {"{}", "x"}, "{}x"},              // an argument is never read as a slot
      {"Empty {} argument", {""}, "Empty  argument"},
  };
  for (const auto& c : cases) {
    // The views point into the strings of the case, which live as long as the loop needs them.
    std::vector<std::string_view> narrow(c.args.begin(), c.args.end());
    std::vector<UnicodeString> wide;
    for (const auto& arg : c.args) wide.push_back(toolkit::Utf8ToUnicode(arg));
    std::string narrowText = Tr(c.english), wideText;
    // Up to two arguments, through the same calls the program makes.
    if (narrow.size() == 1) {
      narrowText = Tr(c.english, {narrow[0]});
      wideText = toolkit::UnicodeToUtf8(Tr(toolkit::Utf8ToUnicode(c.english), {wide[0]}));
    } else if (narrow.size() == 2) {
      narrowText = Tr(c.english, {narrow[0], narrow[1]});
      wideText = toolkit::UnicodeToUtf8(Tr(toolkit::Utf8ToUnicode(c.english), {wide[0], wide[1]}));
    } else {
      wideText = toolkit::UnicodeToUtf8(Tr(toolkit::Utf8ToUnicode(c.english)));
    }
    EXPECT_EQ(narrowText, c.text) << c.english;
    EXPECT_EQ(wideText, c.text) << c.english;
  }
}

TEST_F(WithCatalogue, TextsComeFromTheCatalogueAndArgumentsGoIntoTheTranslatedText) {
  EXPECT_EQ(Tr(u"There is no next page"), u"Não há página seguinte");
  EXPECT_EQ(Tr("There is no next page"), "Não há página seguinte");
  EXPECT_EQ(Tr(u"A text the catalogue lacks"), u"A text the catalogue lacks");
  EXPECT_EQ(Tr("The address {} is not valid", {"http://["}), "Endereço inválido: http://[");
  // Just an empty pair of braces is a slot: {1} stays as written, and a and b go to the two pairs
  // after it.
  EXPECT_EQ(Tr(u"From {} to {}", {u"a", u"b"}), u"Para {1}? Não: de a a b");
}

TEST_F(WithCatalogue, TheErrorReportWordsTheTranslatedTextByItsOwnRules) {
  fake::FakeBackend backend;
  backend.exeName = "/opt/Varquelo.Bin";
  toolkit::TApplication app(backend);
  // Guard lets no exception out; it turns each into one report, so the three calls run on and fill
  // reports in order.
  app.Guard([] { throw toolkit::Exception(Tr(u"There is no next page")); });
  // A thrown int carries no message. The report falls back on Unknown error, which goes through
  // the catalogue like any other text and then gains its full stop.
  app.Guard([] { throw 42; });
  app.Guard([] { throw toolkit::Exception(Tr("The address {} is not valid", {"x:"})); });
  ASSERT_EQ(backend.reports.size(), 3u);
  EXPECT_EQ(backend.reports[0].title, u"Varquelo");
  EXPECT_EQ(backend.reports[0].text, u"Não há página seguinte.");
  EXPECT_EQ(backend.reports[1].text, u"Erro desconhecido.");
  // Ends in ':' which codes above '.': the full stop follows.
  EXPECT_EQ(backend.reports[2].text, u"Endereço inválido: x:.");
}
