// What the engine is asked to load for a typed address.
#include <gtest/gtest.h>

#include "platform/gtk/Browser.h"

using platform::gtk::AddressToLoad;

TEST(AddressToLoad, TakesTextWithoutSchemeAsAWebAddress) {
  const struct {
    std::string typed, loaded;
  } cases[] = {
      {"http://127.0.0.1:8347/doacao", "http://127.0.0.1:8347/doacao"},
      {"https://example.test/a?b=c#d", "https://example.test/a?b=c#d"},
      {"127.0.0.1:8347/pagina/1", "http://127.0.0.1:8347/pagina/1"},
      {"localhost:8347", "http://localhost:8347"},
      {"portal.example.test", "http://portal.example.test"},
      {"  http://127.0.0.1:8347/  ", "http://127.0.0.1:8347/"},
      {"about:blank", "about:blank"},
      {"ABOUT:blank", "ABOUT:blank"},
      {"file:///tmp/page.html", "file:///tmp/page.html"},
      {"data:text/html,<p>x</p>", "data:text/html,<p>x</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressToLoad(c.typed), c.loaded) << c.typed;
}

TEST(AddressToLoad, BlankTextIsNoAddressAndNoError) {
  for (const char* typed : {"", " ", "\t \r\n"}) EXPECT_EQ(AddressToLoad(typed), "") << typed;
}

TEST(AddressToLoad, RefusesWhatNoEngineCouldLoad) {
  // An unclosed bracket, a port that is no number, and blanks around a bad address, which trimming
  // does not mend.
  for (const char* typed : {"http://[", "http://[::1", "http://host:port/", " http://[ "}) {
    EXPECT_THROW(AddressToLoad(typed), toolkit::Exception) << typed;
  }
}
