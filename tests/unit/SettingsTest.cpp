// The settings table reaches the text of the page script, where its timers run.
#include <gtest/gtest.h>

#include <string>

#include "platform/gtk/PageScript.h"
#include "toolkit/Settings.h"

namespace {

TEST(Settings, ThePageScriptCarriesEveryTimerOfTheTable) {
  const std::string script = platform::gtk::kPageScript;
  // An unfilled placeholder is known by its opening braces, so one left in the script fails here
  // even when its timer is not among the texts below.
  EXPECT_EQ(script.find("{{"), std::string::npos) << "a timer left unfilled";
  namespace timers = settings::page_script;
  // Each text includes the statement around the number, so the same number elsewhere in the script
  // does not satisfy the search. The two setTimeout(check, ...) texts differ by their value alone.
  const std::string expected[] = {
      "var KEY_STAYS_MS = " + std::to_string(timers::kKeyStaysMs) + ";",
      "setTimeout(check, " + std::to_string(timers::kKeyStaysCheckMs) + ");",
      "var FIELD_WAIT_MS = " + std::to_string(timers::kFieldWaitMs) + ";",
      "setTimeout(check, " + std::to_string(timers::kFieldWaitCheckMs) + ");",
      "setTimeout(once, " + std::to_string(timers::kOwnFocusLatestMs) + ");",
      "again(id, " + std::to_string(timers::kRecheckLaterMs) + ");",
  };
  for (const std::string& text : expected) {
    EXPECT_NE(script.find(text), std::string::npos) << text;
  }
}

}  // namespace
