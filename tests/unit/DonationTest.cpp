// The application-wide filter and the donation action.
#include <gtest/gtest.h>

#include "Fixture.h"

using Strings = std::vector<std::string>;
using toolkit::TMsg;

// Every test drives the donation through the application's message filter or calls the form
// directly, then compares the journal with the expected page actions.
class Donation : public WithMainWindow {
 protected:
  void SetUp() override {
    Start();
    // Start() itself writes journal entries, such as "Initialize", so they are dropped to let
    // exact comparisons see just the action under test.
    backend.journal.Clear();
  }
  // The result is the filter's handled flag, not whether a donation ran: an Enter donates and
  // still gives false.
  bool Filter(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam = 0) {
    TMsg msg;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    return app->FilterMessage(msg);
  }
  // What the page was asked to do.
  Strings PageActions() {
    Strings actions;
    for (const auto& entry : Journal()) {
      // rfind with position 0 matches at the start of the entry only, so it serves as a prefix
      // test. "Document" and "Item:" lookups and reports are left out.
      if (entry.rfind("click:", 0) == 0 || entry.rfind("focus:", 0) == 0) actions.push_back(entry);
    }
    return actions;
  }
};

TEST_F(Donation, FilterActsOnEnterKeyDownsAndScreenSaverRequestsOnly) {
  // Both codes must match exactly. 0xF141 differs from the screen saver's 0xF140 in one low bit
  // and is not handled, and 13 with bit 16 set (65549) is not Enter. lParam does not matter: the
  // extended-key bit still donates.
  const struct {
    const char* what;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool handled;
    bool donates;
  } cases[] = {
      {"Enter", 0x100, 13, 0x001C0001, false, true},
      {"keypad Enter (extended)", 0x100, 13, 0x011C0001, false, true},
      {"screen saver", 0x112, 0xF140, 0, true, false},
      {"screen saver, low bits set", 0x112, 0xF141, 0, false, false},
      {"monitor power", 0x112, 0xF170, 0, false, false},
      {"minimise", 0x112, 0xF020, 0, false, false},
      {"close", 0x112, 0xF060, 0, false, false},
      {"Alt+Enter", 0x104, 13, 0x201C0001, false, false},
      {"Enter released", 0x101, 13, static_cast<std::intptr_t>(0xC01C0001u), false, false},
      {"Enter as a character", 0x102, 13, 0, false, false},
      {"key-down 13 with high bits", 0x100, 13 | (std::uintptr_t{1} << 16), 0, false, false},
      {"other key", 0x100, 0x41, 0, false, false},
      {"screen-saver code as a key", 0x100, 0xF140, 0, false, false},
      {"mouse", 0x201, 13, 0, false, false},
  };
  for (const auto& c : cases) {
    // PageActions() reads the whole journal, so clicks of an earlier row would otherwise count for
    // this one.
    backend.journal.Clear();
    EXPECT_EQ(Filter(c.message, c.wParam, c.lParam), c.handled) << c.what;
    EXPECT_EQ(PageActions(),
              c.donates ? (Strings{"click:btnDoarDocumento", "focus:chaveAcesso"}) : Strings{})
        << c.what;
  }
  EXPECT_TRUE(backend.reports.empty());
}

TEST_F(Donation, ClicksThenFocusesThroughTheDocumentChain) {
  form->DoarDocumento();
  // The document is fetched afresh for the field, not reused from the button. The step through
  // "all" leaves no entry because the fake does not record it.
  EXPECT_EQ(Journal(), (Strings{"Document", "Item:btnDoarDocumento,0", "click:btnDoarDocumento",
                                "Document", "Item:chaveAcesso,0", "focus:chaveAcesso"}));
}

TEST_F(Donation, EachFailingLinkEndsTheActionThereWithoutAReport) {
  // Actions list what reached the page before the chain broke. A refused click throws before the
  // fake records it, so that row expects nothing, while a missing field still leaves the click.
  const struct {
    const char* what;
    std::function<void(fake::BrowserScript&)> arrange;
    Strings actions;
  } cases[] = {
      {"no document yet", [](auto& b) { b.hasDocument = false; }, {}},
      {"no button", [](auto& b) { b.elements.erase("btnDoarDocumento"); }, {}},
      {"button but no field",
       [](auto& b) { b.elements.erase("chaveAcesso"); },
       {"click:btnDoarDocumento"}},
      {"Document unknown", [](auto& b) { b.unknownMembers.insert("Document"); }, {}},
      {"all unknown", [](auto& b) { b.unknownMembers.insert("all"); }, {}},
      {"Item refused", [](auto& b) { b.refusedMembers.insert("Item"); }, {}},
      {"click refused", [](auto& b) { b.refusedMembers.insert("click"); }, {}},
      {"focus unknown",
       [](auto& b) { b.unknownMembers.insert("focus"); },
       {"click:btnDoarDocumento"}},
      {"several buttons: the first is used",
       [](auto& b) { b.elements["btnDoarDocumento"] = 3; },
       {"click:btnDoarDocumento", "focus:chaveAcesso"}},
  };
  for (const auto& c : cases) {
    // Restores the default elements and empties the sets of failing members, so one row's fault
    // does not leak into the next.
    backend.browser = {};
    c.arrange(backend.browser);
    backend.journal.Clear();
    EXPECT_FALSE(Filter(0x100, 13)) << c.what;
    EXPECT_EQ(PageActions(), c.actions) << c.what;
    // Called directly, the same failure is an error.
    if (c.actions.size() < 2) {
      EXPECT_THROW(form->DoarDocumento(), toolkit::Exception) << c.what;
    }
  }
  EXPECT_TRUE(backend.reports.empty());
}

TEST_F(Donation, EveryEnterRunsTheActionAnew) {
  for (int i = 0; i < 3; ++i) Filter(0x100, 13);
  // Three Enters with a click and a focus each give 6 entries.
  EXPECT_EQ(PageActions().size(), 6u);
}

TEST_F(Donation, AnErrorInAnEventRaisedDuringTheClickIsReportedAndTheActionGoesOn) {
  // A Null address cannot become a string, so the event handler fails while the click is still
  // running.
  backend.browser.onClick = [](browser::TWebBrowser& browser) {
    browser.FireBeforeNavigate2(browser::VarNull{});
  };
  EXPECT_FALSE(Filter(0x100, 13));
  EXPECT_EQ(PageActions(), (Strings{"click:btnDoarDocumento", "focus:chaveAcesso"}));
  EXPECT_EQ(Texts(), (Strings{"Could not convert variant of type (Null) into type (String)"}));
}

TEST_F(Donation, EventsDuringTheClickUpdateTheWindow) {
  backend.browser.onClick = [](browser::TWebBrowser& browser) {
    browser.FireBeforeNavigate2(std::u16string(u"http://127.0.0.1:8347/api/doacoes"));
    browser.FireTitleChange(u"Doação de documentos");
    browser.FireProgressChange(1, 3);
  };
  Filter(0x100, 13);
  EXPECT_EQ(form->Edit1->Text(), u"http://127.0.0.1:8347/api/doacoes");
  EXPECT_EQ(form->Caption(), u"Doação de documentos");
  // Progress 1 of 3 shows as 33 percent.
  EXPECT_EQ(form->ProgressBar1->Position(), 33);
}

TEST_F(Donation, TheFilterIsTheOneFormCreateInstalled) {
  TMsg msg;
  msg.message = 0x112;
  msg.wParam = 0xF140;
  // Starts false, so a true result can only come from the installed handler.
  bool handled = false;
  app->OnMessage(msg, handled);
  EXPECT_TRUE(handled);
}
