// The key gate's Windows translation, driven by direct calls as the message loop and the
// control's events make them: no window, no engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/KeyHold.h"

namespace {

using platform::win32::ElementCall;
using platform::win32::KeyHold;
using Clock = KeyHold::Clock;
using Strings = std::vector<std::string>;

HWND Window(std::uintptr_t id) {
  return reinterpret_cast<HWND>(id);
}
const HWND kPage = Window(0x10);
const HWND kNewPage = Window(0x11);
const HWND kAddress = Window(0x20);
// A dialog's button: the page's message box.
const HWND kBox = Window(0x30);

// The loop of Backend.cpp around a KeyHold, with the donation as the filter's action, a journal
// of what reached the filter (or a dialog), and where, and of what went on past it.
class Loop : public KeyHold::MessageLoop {
 public:
  // What the Enter's click does, nested in it, before the focus on the old page.
  std::function<void(Loop&)> click = [](Loop&) {};
  // The click finds the donate button: only a call that went through is told to the key path.
  bool buttonThere = true;
  bool dialog = false;
  // The new top document is parsed and has the field.
  bool usable = false;
  HWND focus = kPage;
  Clock::time_point now{};
  std::optional<Clock::time_point> armed;
  // Notices of the status bar: the bound let the keys go, or gave them up.
  int letGo = 0;
  std::vector<std::u16string> notices;
  Strings journal;
  // What went on past the filter (to the control's accelerators, the dialog manager,
  // translation and dispatch), or to the dialog.
  Strings wentOn;
  // Keys posted back to the dialog, still in the queue.
  std::vector<MSG> sentBack;
  KeyHold hold{*this};

  bool ForPage(HWND w) const override { return w == kPage || w == kNewPage; }
  bool InDialog() const override { return dialog; }
  void RunStep(const ElementCall& call) override {
    journal.push_back(Narrow(call.name) + "." + Narrow(call.member) + "@" + Where(focus));
  }
  HWND ReleaseTo(HWND typedInto) override { return focus == kAddress ? typedInto : focus; }
  void Deliver(MSG& message) override { Deliver(static_cast<const MSG&>(message)); }
  bool Usable(const std::vector<ElementCall>&) override { return usable; }
  void Notice(const std::u16string& text) override {
    ++letGo;
    notices.push_back(text);
  }
  void Named(const std::vector<toolkit::NamedKey>&, std::uint64_t) override {}
  void Donated(const std::u32string&, std::uint32_t) override {}
  void Counted(int) override {}
  void Arm(std::optional<Clock::time_point> at) override { armed = at; }
  bool SendsBackToDialog() const override { return true; }
  bool SendToDialog(const MSG& message) override {
    sentBack.push_back(message);
    return true;
  }
  Clock::time_point Now() const override { return now; }

  // Returns the time the key was typed at.
  DWORD Send(UINT type, char key, HWND to = nullptr, DWORD time = 0) {
    MSG message = {};
    message.hwnd = to ? to : kPage;
    message.message = type;
    message.wParam = key == '\r' ? VK_RETURN : static_cast<WPARAM>(key);
    // The scan code the keyboard sent: one per key here.
    message.lParam = static_cast<LPARAM>(static_cast<unsigned char>(key)) << 16;
    message.time = time ? time : ++clock_;
    Dispatch(message);
    return message.time;
  }
  // A dialog's own loop takes what the key path lets through, without the filter.
  void Dispatch(const MSG& message) {
    if (hold.Take(message)) return;
    if (dialog) {
      journal.push_back(Entry(message));
      wentOn.push_back(Entry(message));
    } else {
      Deliver(message);
    }
    hold.ReleaseDue();
  }
  // The dialog's loop gets the keys posted back to it, first.
  void RunDialogQueue() {
    std::vector<MSG> queued;
    queued.swap(sentBack);
    for (const MSG& message : queued) Dispatch(message);
  }
  // The operator stops typing for a while.
  void Pause(std::chrono::milliseconds by) {
    clock_ += static_cast<DWORD>(by.count());
    Elapse(by);
  }
  // A key typed: its press, the character its translation posts (when it went on), its release.
  void Type(const std::string& keys, HWND to = nullptr) {
    for (char key : keys) {
      const std::size_t before = wentOn.size();
      Send(WM_KEYDOWN, key, to);
      // TranslateMessage posts the character only for a press that went on.
      if (wentOn.size() > before) Send(WM_CHAR, key, to);
      Send(WM_KEYUP, key, to);
    }
  }
  static std::string Entry(const MSG& message) {
    const char key = message.wParam == VK_RETURN ? '\r' : static_cast<char>(message.wParam);
    const char* kind = message.message == WM_KEYDOWN ? "D"
                       : message.message == WM_KEYUP ? "U"
                                                     : "C";
    return std::string(kind) + (key == '\r' ? std::string("Enter") : std::string(1, key)) + "@" +
           Where(message.hwnd);
  }
  void Deliver(const MSG& message) {
    journal.push_back(Entry(message));
    hold.FilterBegins(message);
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN) {
      ++enters;
      if (buttonThere) {
        hold.ElementCalled({u"btnDoarDocumento", 0, u"click"});
        click(*this);
      }
      hold.ElementCalled({u"chaveAcesso", 0, u"focus"});
    }
    hold.FilterEnds(true);
    if (!hold.EnterTaken()) wentOn.push_back(Entry(message));
  }
  // The engine's messages are dispatched by the loop too: after each, the held keys may go.
  void Engine(const std::function<void(KeyHold&)>& event) {
    event(hold);
    hold.ReleaseDue();
  }
  // Enters the filter saw.
  int enters = 0;

  void Elapse(std::chrono::milliseconds by) {
    now += by;
    Engine([](KeyHold& h) { h.BoundReached(); });
  }
  // Only the keys' journal entries of the presses.
  Strings Presses() const {
    Strings presses;
    for (const auto& entry : journal) {
      if (entry[0] == 'D') presses.push_back(entry);
    }
    return presses;
  }

 private:
  static std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
  }
  static std::string Where(HWND w) {
    return w == kPage      ? "page"
           : w == kNewPage ? "new"
           : w == kAddress ? "address"
           : w == kBox     ? "box"
                           : "?";
  }
  DWORD clock_ = 1000;
};

void TopNavigation(Loop& loop) {
  loop.hold.NavigationStarting(true);
}

TEST(KeyHold, OnlyANavigationOfTheTopDocumentHoldsKeysBeyondTheClick) {
  struct Case {
    const char* name;
    std::function<void(Loop&)> click;
    bool holds;
  };
  const Case cases[] = {
      {"no navigation", [](Loop&) {}, false},
      {"a frame's navigation", [](Loop& l) { l.hold.NavigationStarting(false); }, false},
      {"the frame's document committed and complete",
       [](Loop& l) {
         l.hold.NavigationStarting(false);
         l.hold.NavigationCommitted(false);
         l.hold.DocumentCompleted(false);
       },
       false},
      {"the top document's navigation", TopNavigation, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    loop.click = c.click;
    loop.Type("7\r12");
    if (c.holds) {
      EXPECT_EQ(loop.Presses(), (Strings{"D7@page", "DEnter@page"}));
      // 1 and 2; the donation took the Enter's release.
      EXPECT_EQ(loop.hold.gate().HeldCount(), 4u);
      ASSERT_TRUE(loop.armed.has_value());
      EXPECT_EQ(*loop.armed, loop.now + settings::keys::kBound);
    } else {
      EXPECT_EQ(loop.Presses(), (Strings{"D7@page", "DEnter@page", "D1@page", "D2@page"}));
      EXPECT_FALSE(loop.hold.gate().Closed());
      EXPECT_FALSE(loop.armed.has_value());
    }
  }
}

TEST(KeyHold, ATopNavigationHoldsKeysUntilTheNewDocumentThenFocusesItsFieldThenReplaysInOrder) {
  Loop loop;
  loop.click = TopNavigation;
  loop.Type("\r");
  loop.Type("12");
  // The old document ending its load, a frame of the new one: neither is the new page.
  loop.Engine([](KeyHold& h) { h.DocumentCompleted(true); });
  loop.Engine([](KeyHold& h) { h.NavigationCommitted(true); });
  loop.Engine([](KeyHold& h) { h.NavigationCommitted(false); });
  loop.Engine([](KeyHold& h) { h.DocumentCompleted(false); });
  loop.Type("3");
  EXPECT_EQ(loop.Presses(), (Strings{"DEnter@page"}));
  EXPECT_EQ(loop.hold.gate().HeldCount(), 6u);
  // The new page's window has the focus once the field is focused.
  loop.focus = kNewPage;
  loop.journal.clear();
  loop.Engine([](KeyHold& h) { h.DocumentCompleted(true); });
  // The characters of released presses come from their own translation, on the real road.
  EXPECT_EQ(loop.journal, (Strings{"chaveAcesso.focus@new", "D1@new", "U1@new", "D2@new", "U2@new",
                                   "D3@new", "U3@new"}));
  EXPECT_FALSE(loop.hold.gate().Closed());
  EXPECT_FALSE(loop.armed.has_value());
}

// The control's navigation error carries the answer's HTTP status: a donation answered by an
// error is not confirmed, whatever page the control then shows.
TEST(KeyHold, ADonationTheControlReportsAnHttpErrorForIsNotConfirmed) {
  for (std::int32_t status : {500, 429, 503}) {
    SCOPED_TRACE(status);
    Loop loop;
    loop.click = TopNavigation;
    loop.Type("12\r");
    loop.Engine([status](KeyHold& h) { h.NavigationError(true, status); });
    loop.Engine([](KeyHold& h) { h.NavigationCommitted(true); });
    loop.Engine([](KeyHold& h) { h.DocumentCompleted(true); });
    EXPECT_EQ(loop.hold.LastScan().fate, toolkit::Fate::NotConfirmed);
    ASSERT_FALSE(loop.notices.empty());
    EXPECT_NE(loop.notices.back().find(u"Not confirmed by the portal: 12"), std::u16string::npos);
  }
}

TEST(KeyHold, ADocumentThatNeverCompletesIsWaitedForUpToTheLongestArrival) {
  struct Case {
    const char* name;
    bool committed;
    std::chrono::milliseconds released;
  };
  // A document committed and still arriving, or an answer not yet begun, is waited for past the
  // bound, up to the longest arrival.
  const Case cases[] = {
      {"nothing came", false, settings::keys::kLongestArrival},
      {"committed, never complete", true, settings::keys::kLongestArrival},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    loop.click = TopNavigation;
    loop.Type("0\r45");
    if (c.committed) loop.Engine([](KeyHold& h) { h.NavigationCommitted(true); });
    const auto start = loop.now;
    const auto end = start + c.released;
    while (loop.armed && *loop.armed < end) {
      loop.Elapse(std::chrono::duration_cast<std::chrono::milliseconds>(*loop.armed - loop.now));
    }
    loop.Elapse(std::chrono::duration_cast<std::chrono::milliseconds>(end - loop.now) -
                std::chrono::milliseconds(1));
    EXPECT_EQ(loop.Presses(), (Strings{"D0@page", "DEnter@page"})) << "released before the bound";
    EXPECT_EQ(loop.letGo, 0);
    loop.journal.clear();
    loop.Elapse(std::chrono::milliseconds(1));
    if (c.committed) {
      // The field of the page as it stands is focused first, so the keys go there, in order.
      EXPECT_EQ(loop.journal,
                (Strings{"chaveAcesso.focus@page", "D4@page", "U4@page", "D5@page", "U5@page"}));
    } else {
      // The answer never began: typed into the page being left, they would join the key still
      // in its field. They are named instead.
      EXPECT_EQ(loop.Presses(), Strings{});
      ASSERT_EQ(loop.notices.size(), 1u);
      EXPECT_NE(loop.notices[0].find(u"Access keys not sent (1): 45"), std::u16string::npos);
    }
    EXPECT_EQ(loop.letGo, 1);
    EXPECT_FALSE(loop.hold.gate().Closed());
  }
}

TEST(KeyHold, ADialogTheClickOpensHoldsTheKeysUntilItClosesEvenPastTheBound) {
  struct Case {
    const char* name;
    bool navigatesAfter;
    // Whether the main window shows the dialog (disabled under it); the bound going off inside
    // the click tells of a dialog's loop even when it does not.
    bool ownerDisabled;
  };
  // A page that asks before it posts, and one that only tells.
  const Case cases[] = {{"asks, then posts", true, true},
                        {"asks, then posts; unseen", true, false},
                        {"only tells", false, true},
                        {"only tells; unseen", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    loop.click = [&c](Loop& l) {
      // The dialog's own loop dispatches the bound's timer while the click waits for it; our
      // loop, and so the release, does not run.
      l.dialog = c.ownerDisabled;
      l.now += settings::keys::kBound + std::chrono::seconds(1);
      l.hold.BoundReached();
      EXPECT_EQ(l.Presses(), (Strings{"DEnter@page"})) << "nothing goes on inside the click";
      l.dialog = false;
      if (c.navigatesAfter) TopNavigation(l);
    };
    loop.Type("\r3");
    if (c.navigatesAfter) {
      EXPECT_EQ(loop.Presses(), (Strings{"DEnter@page"}));
      // The bound counts from the click's end, not from the Enter.
      ASSERT_TRUE(loop.armed.has_value());
      EXPECT_EQ(*loop.armed, loop.now + settings::keys::kBound);
      loop.Engine([](KeyHold& h) { h.NavigationCommitted(true); });
      loop.Engine([](KeyHold& h) { h.DocumentCompleted(true); });
    }
    EXPECT_EQ(loop.Presses(), (Strings{"DEnter@page", "D3@page"}));
    EXPECT_FALSE(loop.hold.gate().Closed());
  }
}

TEST(KeyHold, ADialogOpenAfterTheNavigationPostponesTheBoundUntilItCloses) {
  Loop loop;
  loop.click = TopNavigation;
  loop.Type("\r6");
  loop.Engine([](KeyHold& h) { h.NavigationCommitted(true); });
  loop.dialog = true;
  // Past even the longest arrival: the person at the screen answers the dialog.
  for (int i = 0; i < 5; ++i) loop.Elapse(settings::keys::kBound);
  EXPECT_EQ(loop.Presses(), (Strings{"DEnter@page"}));
  EXPECT_EQ(loop.letGo, 0);
  loop.dialog = false;
  loop.Elapse(settings::keys::kBound);
  EXPECT_EQ(loop.Presses(), (Strings{"DEnter@page", "D6@page"}));
}

// The page's notice is up (its message box, in the box's own loop, which hands each message to
// the key path first) and the operator scans the next receipt without looking up.
TEST(KeyHold, AScanStartedUnderAMessageBoxWaitsForThePageAndAPersonsKeyGoesToTheBox) {
  Loop loop;
  loop.dialog = true;
  loop.Pause(std::chrono::milliseconds(1000));
  loop.Type("45\r", kBox);
  EXPECT_EQ(loop.journal, Strings{}) << "nothing of the scan reaches the box";
  // The person answers with a letter: it reaches the box once no second key followed.
  loop.Pause(std::chrono::milliseconds(1000));
  loop.Send(WM_KEYDOWN, 'Y', kBox);
  loop.Send(WM_KEYUP, 'Y', kBox);
  EXPECT_EQ(loop.journal, Strings{});
  ASSERT_TRUE(loop.armed.has_value());
  loop.Elapse(std::chrono::milliseconds(100));
  EXPECT_EQ(loop.journal, Strings{}) << "posted back, not yet taken";
  loop.RunDialogQueue();
  EXPECT_EQ(loop.journal, (Strings{"DY@box", "UY@box"}));
  // Enter closes the box at once.
  loop.Pause(std::chrono::milliseconds(500));
  loop.Send(WM_KEYDOWN, '\r', kBox);
  EXPECT_EQ(loop.journal.back(), "DEnter@box");
  loop.Send(WM_KEYUP, '\r', kBox);
  loop.dialog = false;
  loop.journal.clear();
  loop.Engine([](KeyHold&) {});
  // The box's window is gone; the page's has the focus again.
  EXPECT_EQ(loop.Presses(), (Strings{"D4@page", "D5@page", "DEnter@page"}));
  EXPECT_FALSE(loop.hold.gate().Closed());
}

TEST(KeyHold, KeysForTheAddressBoxAndButtonsNeverWait) {
  Loop loop;
  loop.click = TopNavigation;
  loop.Type("\r8");
  loop.Type("ab", kAddress);
  EXPECT_EQ(loop.Presses(), (Strings{"DEnter@page", "Da@address", "Db@address"}));
  EXPECT_EQ(loop.hold.gate().HeldCount(), 2u) << "8's press and release";
}

// Whatever character comes with the donation's Enter goes nowhere; one posted to the page by no
// key waits for the page like any other.
TEST(KeyHold, TheTakenEntersCharacterGoesNowhereAndAPostedCharacterWaits) {
  Loop loop;
  loop.click = TopNavigation;
  loop.Send(WM_KEYDOWN, '\r');
  // As a translation of the Enter would post it.
  loop.Send(WM_CHAR, '\r');
  loop.Send(WM_CHAR, 'x');
  loop.Send(WM_KEYUP, '\r');
  EXPECT_EQ(loop.journal, (Strings{"DEnter@page"}));
  EXPECT_EQ(loop.wentOn, Strings{});
  EXPECT_EQ(loop.hold.gate().HeldCount(), 1u) << "x";
  loop.Engine([](KeyHold& h) { h.NavigationCommitted(true); });
  loop.Engine([](KeyHold& h) { h.DocumentCompleted(true); });
  EXPECT_EQ(loop.wentOn, (Strings{"Cx@page"}));
}

// The donation's Enter is the donation: its press, character and release reach neither the
// control nor the page, which would donate the key again. An Enter whose click found nothing,
// and one for the address box, go on as before.
TEST(KeyHold, OnlyAnEnterWhoseClickFoundTheButtonIsKeptFromTheControl) {
  struct Case {
    const char* name;
    HWND to;
    bool buttonThere;
    Strings wentOn;
  };
  const Strings typed = {"D7@page", "C7@page", "U7@page"};
  const Strings after = {"D8@page", "C8@page", "U8@page"};
  auto join = [](Strings a, const Strings& middle, const Strings& b) {
    a.insert(a.end(), middle.begin(), middle.end());
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"the click found the button", kPage, true, join(typed, {}, after)},
      {"the click found nothing", kPage, false,
       join(typed, {"DEnter@page", "CEnter@page", "UEnter@page"}, after)},
      {"Enter in the address box", kAddress, true,
       join(typed, {"DEnter@address", "CEnter@address", "UEnter@address"}, after)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    loop.buttonThere = c.buttonThere;
    loop.Type("7");
    loop.Type("\r", c.to);
    loop.Type("8");
    EXPECT_EQ(loop.wentOn, c.wentOn);
    EXPECT_EQ(loop.enters, 1) << "the filter sees the Enter whatever becomes of it";
    EXPECT_FALSE(loop.hold.gate().Closed());
  }
}

// An Enter held behind a donation is taken when it is let go, its release with it, though the
// page's window changed meanwhile; its click finding nothing on the new page, it goes on.
TEST(KeyHold, AHeldEnterIsTakenWhenLetGoAndItsReleaseWithIt) {
  struct Case {
    const char* name;
    bool buttonOnTheNewPage;
    Strings wentOn;
  };
  const Case cases[] = {
      {"the new page has the button", true, {"D5@new", "U5@new", "D6@new", "U6@new"}},
      {"the new page has none",
       false,
       {"D5@new", "U5@new", "DEnter@new", "UEnter@new", "D6@new", "U6@new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    // The answer's donation does not navigate.
    loop.click = [](Loop& l) {
      if (l.enters == 1) TopNavigation(l);
    };
    loop.Type("\r5\r6");
    EXPECT_EQ(loop.enters, 1);
    EXPECT_EQ(loop.hold.gate().HeldCount(), 6u) << "5, the Enter and 6, pressed and released";
    loop.focus = kNewPage;
    loop.buttonThere = c.buttonOnTheNewPage;
    loop.Engine([](KeyHold& h) { h.NavigationCommitted(true); });
    loop.Engine([](KeyHold& h) { h.DocumentCompleted(true); });
    EXPECT_EQ(loop.enters, 2);
    EXPECT_EQ(loop.wentOn, c.wentOn);
    EXPECT_FALSE(loop.hold.gate().Closed());
  }
}

// A held-down Enter repeats its press: each press is a donation of its own, and the one release
// goes where the last press went.
TEST(KeyHold, EachRepeatOfAHeldDownEnterDonatesAndTheReleaseFollowsTheLastPress) {
  struct Case {
    const char* name;
    std::vector<bool> buttonThere;  // at each press
    Strings wentOn;
  };
  const Case cases[] = {
      {"every press found the button", {true, true, true}, {}},
      {"the last press found nothing", {true, true, false}, {"DEnter@page", "UEnter@page"}},
      {"only the last press found the button",
       {false, false, true},
       {"DEnter@page", "DEnter@page"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    for (bool there : c.buttonThere) {
      loop.buttonThere = there;
      loop.Send(WM_KEYDOWN, '\r');
    }
    loop.Send(WM_KEYUP, '\r');
    EXPECT_EQ(loop.enters, 3);
    EXPECT_EQ(loop.wentOn, c.wentOn);
  }
}

// A repeat that comes while the first press's navigation holds the keys waits with them; its
// release is decided when it is let go.
TEST(KeyHold, ARepeatHeldBehindTheDonationDecidesTheReleaseOnceLetGo) {
  Loop loop;
  loop.click = [](Loop& l) {
    if (l.enters == 1) TopNavigation(l);
  };
  loop.Send(WM_KEYDOWN, '\r');
  loop.Send(WM_KEYDOWN, '\r');
  loop.Send(WM_KEYUP, '\r');
  EXPECT_EQ(loop.hold.gate().HeldCount(), 2u) << "the repeat and the release";
  loop.buttonThere = false;
  loop.Engine([](KeyHold& h) { h.NavigationCommitted(true); });
  loop.Engine([](KeyHold& h) { h.DocumentCompleted(true); });
  EXPECT_EQ(loop.enters, 2);
  EXPECT_EQ(loop.wentOn, (Strings{"DEnter@page", "UEnter@page"}));
}

TEST(KeyHold, EachHeldKeyPassesTheFilterOnceAndAReplayedEnterHoldsTheKeysAfterIt) {
  Loop loop;
  int enters = 0;
  loop.click = [&enters](Loop& l) {
    ++enters;
    TopNavigation(l);
  };
  loop.Type("\r");
  loop.Type("9\r5");
  EXPECT_EQ(enters, 1);
  loop.Engine([](KeyHold& h) { h.NavigationCommitted(true); });
  loop.Engine([](KeyHold& h) { h.DocumentCompleted(true); });
  // 9 and the second Enter went on, once each; the Enter's own navigation holds its release and
  // 5.
  EXPECT_EQ(enters, 2);
  EXPECT_EQ(loop.Presses(), (Strings{"DEnter@page", "D9@page", "DEnter@page"}));
  EXPECT_EQ(loop.hold.gate().HeldCount(), 3u);
  loop.Engine([](KeyHold& h) { h.NavigationCommitted(true); });
  loop.Engine([](KeyHold& h) { h.DocumentCompleted(true); });
  EXPECT_EQ(loop.Presses(), (Strings{"DEnter@page", "D9@page", "DEnter@page", "D5@page"}));
  EXPECT_EQ(enters, 2);
  EXPECT_EQ(std::count(loop.journal.begin(), loop.journal.end(), "U9@page"), 1);
  // Both Enters were donations: their releases, let go or not, went nowhere.
  EXPECT_EQ(std::count(loop.journal.begin(), loop.journal.end(), "UEnter@page"), 0);
}

TEST(KeyHold, ACommittedDocumentIsAskedOnATimeThatOtherMessagesDoNotPutOff) {
  Loop loop;
  loop.click = TopNavigation;
  loop.Type("\r1");
  loop.Engine([](KeyHold& h) { h.NavigationCommitted(true); });
  ASSERT_TRUE(loop.armed);
  const Clock::time_point asked = *loop.armed;
  EXPECT_EQ(asked, loop.now + settings::win32::kPollEvery);
  // The page's own messages keep coming, faster than the timer's.
  for (int i = 0; i < 10; ++i) {
    loop.now += std::chrono::milliseconds(10);
    loop.Engine([](KeyHold&) {});
    EXPECT_EQ(loop.armed, asked) << i;
  }
  loop.usable = true;
  loop.Elapse(std::chrono::milliseconds(0));
  EXPECT_EQ(loop.Presses(), (Strings{"DEnter@page", "D1@page"}));
  EXPECT_FALSE(loop.armed) << "nothing left to ask or bound";
}

// A key typed under a notice waits a scanner's gap to be told apart from a scan's first. When
// the timer goes off with a key message still in the thread's queue (a busy loop), the queued
// key is heard first, and its own time decides.
TEST(KeyHold, AKeyInTheThreadsQueueWhenTheTimeToTellAScanApartComesIsHeardFirst) {
  struct Case {
    const char* name;
    bool queued;
    // When the queued key was typed, after the first; 0: it stays in the queue.
    DWORD typedAfter;
    Strings toTheBox;
    Strings toThePage;
  };
  const Case cases[] = {
      {"nothing queued", false, 0, {"D3@box"}, {}},
      {"a scan's next key queued", true, 5, {}, {"D3@page", "D4@page"}},
      {"the person's next key queued", true, 150, {"D3@box"}, {}},
      {"a key that stays queued", true, 0, {"D3@box"}, {}},
  };
  const auto drain = [] {
    MSG queued;
    while (PeekMessageW(&queued, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
  };
  drain();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    loop.dialog = true;
    loop.Pause(std::chrono::milliseconds(1000));
    const DWORD first = loop.Send(WM_KEYDOWN, '3', kBox);
    // The hooks' own look at the queue: a key message posted to this thread.
    if (c.queued) {
      ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_KEYDOWN, '4', 0));
    }
    loop.Elapse(settings::keys::kScannerGap);
    Strings sent;
    for (const MSG& message : loop.sentBack) sent.push_back(Loop::Entry(message));
    if (c.queued) {
      EXPECT_EQ(sent, Strings{}) << "decided before the queued key was heard";
    } else {
      EXPECT_EQ(sent, c.toTheBox);
    }
    if (c.typedAfter) {
      drain();
      loop.Send(WM_KEYDOWN, '4', kBox, first + c.typedAfter);
    } else {
      // The decision is put off for a while at most.
      loop.Elapse(settings::keys::kScannerGap);
      drain();
    }
    sent.clear();
    for (const MSG& message : loop.sentBack) sent.push_back(Loop::Entry(message));
    EXPECT_EQ(sent, c.toTheBox);
    loop.dialog = false;
    loop.Engine([](KeyHold&) {});
    EXPECT_EQ(loop.Presses(), c.toThePage);
  }
}

}  // namespace
