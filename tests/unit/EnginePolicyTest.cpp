// Which addresses a page may bring into the window by itself, what the page script asks for,
// and which of GTK's warnings the program hides.
#include <gtest/gtest.h>

#include <string>

#include "platform/gtk/EnginePolicy.h"
#include "platform/gtk/PageScript.h"
#include "platform/gtk/Storage.h"

using platform::gtk::PageMayOpen;
using platform::gtk::PageMayOpenWindow;

TEST(PageMayOpen, WebAddressesOnly) {
  const struct {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8347/pagina/2", true},
      {"https://portal.example/doacao?x=1", true},
      {"HTTPS://PORTAL.EXAMPLE/", true},
      {"file:///etc/passwd", false},
      {"FILE:///tmp/x.html", false},
      {"data:text/html,<p>x</p>", false},
      {"about:blank", false},
      {"javascript:alert(1)", false},
      {"blob:http://127.0.0.1:8347/1234", false},
      {"ftp://example.test/", false},
      {"resource:///org/x", false},
      {"", false},
      {"/pagina/2", false},  // the engine resolves a page's relative address before it asks
  };
  for (const auto& c : cases) EXPECT_EQ(PageMayOpen(c.uri), c.allowed) << c.uri;
}

// A window of its own also opens empty, for the page to write a receipt into; nothing else
// that stays out of the main window gets one.
TEST(PageMayOpenWindow, WebAddressesAndEmptyWindows) {
  const struct {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8347/recibo?chave=1", true},
      {"https://portal.example/", true},
      {"", true},
      {"about:blank", true},
      {"ABOUT:BLANK", true},
      {"about:blank#varquelo-forget-keys", false},  // refused before, without a word
      {"about:blank?x", false},
      {"about:srcdoc", false},
      {"about:config", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<p>x</p>", false},
      {"javascript:alert(1)", false},
      {"blob:http://127.0.0.1:8347/1234", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PageMayOpenWindow(c.uri), c.allowed) << c.uri;
}

// The page script's throwaway window must ask for exactly the address the program refuses
// without a word, or every Enter would show a notice of a refused window.
TEST(PageScript, ItsThrowawayWindowAsksForTheAddressTheProgramKnows) {
  const std::string script = platform::gtk::kPageScript;
  const std::string request =
      std::string("window.open('") + platform::gtk::kForgetKeysAddress + "');";
  EXPECT_NE(script.find(request), std::string::npos) << request;
}

// The program sends GTK's compose cache where nothing can be made, and hides GTK's word that
// it could not make it there; every other warning still shows.
TEST(IsNowhereWarning, OnlyTheDirectoryThatCannotBeMadeOnPurpose) {
  const struct {
    const char* message;
    bool hidden;
  } cases[] = {
      {"Failed to mkdir /dev/null/cache/gtk-3.0/compose", true},
      {"Failed to mkdir /dev/null/cache", true},
      {"Failed to mkdir /dev/null/cachet/gtk-3.0/compose", false},
      {"Failed to mkdir /home/operador/.cache/gtk-3.0/compose", false},
      {"Failed to save compose cache /dev/null/cache/gtk-3.0/compose/1.cache", false},
      {"Locale not supported by C library.", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::gtk::IsNowhereWarning(c.message), c.hidden)
        << (c.message ? c.message : "(null)");
  }
}
