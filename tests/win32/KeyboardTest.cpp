// Where the keyboard goes, on direct calls with windows of the tests' own: the browser's keys of
// the main window and of a window a page opened, the keyboard's way back after a box of ours;
// and the page's requests for windows as the control raises them on the program's sink, against
// COM objects of the tests' own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FakePage.h"
#include "platform/win32/BrowserEvents.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/PageWindows.h"

namespace {

using platform::win32::BrowserKey;
using platform::win32::BrowserKeys;
using platform::win32::ComPtr;
using platform::win32::KeyboardBackAfterBox;
using platform::win32::Modifiers;
using Strings = std::vector<std::string>;

// The handle is only a number in a pointer's clothes, with no window behind it. The hooks below
// tell windows apart by comparing these values, so each id must be distinct and non-zero, since
// null stands for no focus.
HWND Window(std::uintptr_t id) {
  return reinterpret_cast<HWND>(id);
}
const HWND kMain = Window(0x1);
const HWND kPage = Window(0x10);
const HWND kAddress = Window(0x20);
const HWND kBackButton = Window(0x30);
// The opened window and its page stand apart from the four handles above: the main window's hook
// does not count them as its own, and the keyboard hook answers for them with the opened page.
const HWND kPageWindow = Window(0x100);
const HWND kPageWindowsPage = Window(0x110);

// The three flags run Shift, Ctrl, Alt, so {true, true, false} is Ctrl+Shift. A row that swaps two
// of them would still compile and test another key.
constexpr Modifiers kNone{};
constexpr Modifiers kCtrl{false, true, false};
constexpr Modifiers kAlt{false, false, true};
constexpr Modifiers kShift{true, false, false};
constexpr Modifiers kCtrlShift{true, true, false};
// Windows reports AltGr as Ctrl and Alt held together, so this one value serves both the AltGr
// rows and the Ctrl+Alt+Left row. A shortcut that looked at Ctrl alone would swallow characters
// typed with AltGr.
constexpr Modifiers kAltGr{false, true, true};

TEST(BrowserKeyOf, CtrlLAndF6AreTheAddressBoxAltLeftAndRightTheHistoryOnlyWithThoseModifiers) {
  // A key pressed with Alt down arrives as WM_SYSKEYDOWN, others as WM_KEYDOWN, so the message and
  // the modifiers of a row must agree. A letter's virtual key is its capital: 'L' is the key
  // whether or not Shift is held. The release and character rows keep one press from acting twice.
  const struct {
    const char* name;
    UINT message;
    WPARAM key;
    Modifiers held;
    BrowserKey expected;
  } cases[] = {
      {"Ctrl+L", WM_KEYDOWN, 'L', kCtrl, BrowserKey::AddressBox},
      {"F6", WM_KEYDOWN, VK_F6, kNone, BrowserKey::AddressBox},
      {"Alt+Left", WM_SYSKEYDOWN, VK_LEFT, kAlt, BrowserKey::Back},
      {"Alt+Right", WM_SYSKEYDOWN, VK_RIGHT, kAlt, BrowserKey::Forward},
      {"L alone, typed into a field", WM_KEYDOWN, 'L', kNone, BrowserKey::None},
      {"Ctrl+Shift+L", WM_KEYDOWN, 'L', kCtrlShift, BrowserKey::None},
      {"AltGr+L, a character on some layouts", WM_SYSKEYDOWN, 'L', kAltGr, BrowserKey::None},
      {"Shift+F6", WM_KEYDOWN, VK_F6, kShift, BrowserKey::None},
      {"Ctrl+F6", WM_KEYDOWN, VK_F6, kCtrl, BrowserKey::None},
      {"Left alone, moving the caret", WM_KEYDOWN, VK_LEFT, kNone, BrowserKey::None},
      {"Ctrl+Left, a word back", WM_KEYDOWN, VK_LEFT, kCtrl, BrowserKey::None},
      {"Ctrl+Alt+Left", WM_SYSKEYDOWN, VK_LEFT, kAltGr, BrowserKey::None},
      {"the release of Ctrl+L", WM_KEYUP, 'L', kCtrl, BrowserKey::None},
      {"the release of Alt+Left", WM_SYSKEYUP, VK_LEFT, kAlt, BrowserKey::None},
      {"the character of Ctrl+L", WM_CHAR, 0x0C, kCtrl, BrowserKey::None},
      {"Enter, the donation's", WM_KEYDOWN, VK_RETURN, kNone, BrowserKey::None},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the loop go on after a failing row, and the streamed name
    // tells which row it was.
    EXPECT_EQ(platform::win32::BrowserKeyOf(c.message, c.key, c.held), c.expected) << c.name;
  }
}

TEST(ClosesPageWindow, CtrlWAndEscapeCloseTheWindowOtherKeysDoNot) {
  // The modifiers must match exactly: Escape counts with nothing held and W with Ctrl alone.
  // Adding Shift to Ctrl+W, or Ctrl to Escape, turns the answer to false.
  const struct {
    const char* name;
    UINT message;
    WPARAM key;
    Modifiers held;
    bool closes;
  } cases[] = {
      {"Ctrl+W", WM_KEYDOWN, 'W', kCtrl, true},
      {"Escape", WM_KEYDOWN, VK_ESCAPE, kNone, true},
      {"W alone", WM_KEYDOWN, 'W', kNone, false},
      {"Ctrl+Shift+W", WM_KEYDOWN, 'W', kCtrlShift, false},
      {"AltGr+W", WM_SYSKEYDOWN, 'W', kAltGr, false},
      {"Ctrl+Escape, the start menu's", WM_KEYDOWN, VK_ESCAPE, kCtrl, false},
      {"the release of Escape", WM_KEYUP, VK_ESCAPE, kNone, false},
      {"Enter", WM_KEYDOWN, VK_RETURN, kNone, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::win32::ClosesPageWindow(c.message, c.key, c.held), c.closes) << c.name;
  }
}

TEST(BrowserKeyOf, F5CtrlF5AndCtrlRReloadOtherModifiersDoNot) {
  // F5 is accepted with no modifier or with Ctrl, while R needs Ctrl, because R alone is text. The
  // refresh key has a virtual key of its own and comes as an ordinary WM_KEYDOWN.
  const struct {
    const char* name;
    UINT message;
    WPARAM key;
    Modifiers held;
    BrowserKey expected;
  } cases[] = {
      {"F5", WM_KEYDOWN, VK_F5, kNone, BrowserKey::Reload},
      {"Ctrl+F5", WM_KEYDOWN, VK_F5, kCtrl, BrowserKey::Reload},
      {"Ctrl+R", WM_KEYDOWN, 'R', kCtrl, BrowserKey::Reload},
      {"the keyboard's refresh key", WM_KEYDOWN, VK_BROWSER_REFRESH, kNone, BrowserKey::Reload},
      {"R alone, typed into a field", WM_KEYDOWN, 'R', kNone, BrowserKey::None},
      {"Shift+F5", WM_KEYDOWN, VK_F5, kShift, BrowserKey::None},
      {"AltGr+R", WM_SYSKEYDOWN, 'R', kAltGr, BrowserKey::None},
      {"the release of F5", WM_KEYUP, VK_F5, kNone, BrowserKey::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::win32::BrowserKeyOf(c.message, c.key, c.held), c.expected) << c.name;
  }
}

// What the control would do of a key by itself: refused, or left to it.
TEST(ControlKeyRefused, ReloadHistoryHomeAndWindowsOfItsOwnArePrintingOnlyInAReceiptWindow) {
  const struct {
    const char* name;
    UINT message;
    WPARAM key;
    Modifiers held;
    // In these rows the text field matters to Backspace alone: outside one it is refused, inside
    // one it erases and must get through. Ctrl+R and the back key are refused even in a field.
    bool textField;
    // Among these rows the flag lifts the refusal of Ctrl+P only. Shift+F5, Ctrl+N and Alt+Left
    // stay refused with it set.
    bool receipt;
    bool refused;
  } cases[] = {
      {"F5", WM_KEYDOWN, VK_F5, kNone, false, false, true},
      {"Shift+F5", WM_KEYDOWN, VK_F5, kShift, false, true, true},
      {"Ctrl+R", WM_KEYDOWN, 'R', kCtrl, true, false, true},
      {"Ctrl+N", WM_KEYDOWN, 'N', kCtrl, false, true, true},
      {"Ctrl+O", WM_KEYDOWN, 'O', kCtrl, false, false, true},
      {"Ctrl+P in the main window", WM_KEYDOWN, 'P', kCtrl, true, false, true},
      {"Ctrl+P in a receipt window", WM_KEYDOWN, 'P', kCtrl, false, true, false},
      {"Backspace outside a text field", WM_KEYDOWN, VK_BACK, kNone, false, false, true},
      {"Shift+Backspace outside a text field", WM_KEYDOWN, VK_BACK, kShift, false, true, true},
      {"Backspace in a text field", WM_KEYDOWN, VK_BACK, kNone, true, false, false},
      {"Ctrl+Backspace in a text field, a word", WM_KEYDOWN, VK_BACK, kCtrl, true, false, false},
      {"Alt+Left in a receipt window", WM_SYSKEYDOWN, VK_LEFT, kAlt, false, true, true},
      {"Alt+Home", WM_SYSKEYDOWN, VK_HOME, kAlt, false, false, true},
      {"the keyboard's back key", WM_KEYDOWN, VK_BROWSER_BACK, kNone, true, false, true},
      {"N alone", WM_KEYDOWN, 'N', kNone, true, false, false},
      {"AltGr+R, a character", WM_SYSKEYDOWN, 'R', kAltGr, true, false, false},
      {"Ctrl+C", WM_KEYDOWN, 'C', kCtrl, true, false, false},
      {"Home, the caret's", WM_KEYDOWN, VK_HOME, kNone, true, false, false},
      {"Enter", WM_KEYDOWN, VK_RETURN, kNone, true, false, false},
      {"the release of F5", WM_KEYUP, VK_F5, kNone, false, false, false},
      {"the character of Backspace", WM_CHAR, 0x08, kNone, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::win32::ControlKeyRefused(c.message, c.key, c.held, c.textField, c.receipt),
              c.refused)
        << c.name;
  }
}

// The main window's front end, of toolkit controls with no window, and a journal of what the
// browser's keys did.
class FrontEnd {
 public:
  toolkit::TEdit address;
  toolkit::TButton back, forward;
  Strings journal;

  // The hooks hold `this` and the controls' addresses, so this object must outlive the BrowserKeys
  // it returns. Without buttons, `back` and `forward` are left as BrowserKeys::FrontEnd starts
  // them.
  BrowserKeys Keys(bool withButtons = true) {
    BrowserKeys::FrontEnd frontEnd;
    frontEnd.inMainWindow = [](HWND w) {
      return w == kMain || w == kPage || w == kAddress || w == kBackButton;
    };
    frontEnd.address = &address;
    if (withButtons) {
      frontEnd.back = &back;
      frontEnd.forward = &forward;
    }
    // The control handed over is compared by address, so a call with the wrong one shows up as "?"
    // in the journal instead of passing as the right one.
    frontEnd.toAddressBox = [this](toolkit::TEdit& edit) {
      journal.push_back(&edit == &address ? "address box" : "?");
    };
    frontEnd.press = [this](toolkit::TButton& button) {
      journal.push_back(&button == &back ? "press <<" : &button == &forward ? "press >>" : "?");
    };
    frontEnd.reload = [this] { journal.push_back("reload"); };
    return BrowserKeys(frontEnd);
  }
};

// Zeroing the structure leaves lParam, time and point at 0. The modifiers are not in the message:
// they go to Take beside it, so a test never depends on the real keyboard's state.
MSG Key(HWND to, UINT message, WPARAM key) {
  MSG m = {};
  m.hwnd = to;
  m.message = message;
  m.wParam = key;
  return m;
}

TEST(BrowserKeys, WorkWhereverTheKeyboardIsInTheMainWindowAndADisabledButtonsKeyDoesNothing) {
  const struct {
    const char* name;
    HWND to;
    UINT message;
    WPARAM key;
    Modifiers held;
    // Only the back button is switched by this flag; the forward button keeps the state the
    // toolkit gives it.
    bool backEnabled;
    // Whether the key was taken and what it did are checked apart. With "<<" disabled the row
    // expects true and an empty journal: the key is kept from the page though nothing is pressed.
    bool taken;
    Strings done;
  } cases[] = {
      {"Ctrl+L in the page", kPage, WM_KEYDOWN, 'L', kCtrl, true, true, {"address box"}},
      {"F6 on a button", kBackButton, WM_KEYDOWN, VK_F6, kNone, true, true, {"address box"}},
      {"Ctrl+L in the address box", kAddress, WM_KEYDOWN, 'L', kCtrl, true, true, {"address box"}},
      {"Alt+Left in the page", kPage, WM_SYSKEYDOWN, VK_LEFT, kAlt, true, true, {"press <<"}},
      {"Alt+Right in the box", kAddress, WM_SYSKEYDOWN, VK_RIGHT, kAlt, true, true, {"press >>"}},
      // Taken all the same: the page's control would go back on its own.
      {"Alt+Left, \"<<\" disabled", kPage, WM_SYSKEYDOWN, VK_LEFT, kAlt, false, true, {}},
      {"Ctrl+L in a window a page opened",
       kPageWindowsPage,
       WM_KEYDOWN,
       'L',
       kCtrl,
       true,
       false,
       {}},
      {"Alt+Left in a window a page opened",
       kPageWindowsPage,
       WM_SYSKEYDOWN,
       VK_LEFT,
       kAlt,
       true,
       false,
       {}},
      {"a digit in the page", kPage, WM_KEYDOWN, '7', kNone, true, false, {}},
      {"Enter in the page", kPage, WM_KEYDOWN, VK_RETURN, kNone, true, false, {}},
      {"F5 in the page", kPage, WM_KEYDOWN, VK_F5, kNone, true, true, {"reload"}},
      {"Ctrl+R in the address box", kAddress, WM_KEYDOWN, 'R', kCtrl, true, true, {"reload"}},
      {"F5 in a window a page opened", kPageWindowsPage, WM_KEYDOWN, VK_F5, kNone, true, false, {}},
  };
  for (const auto& c : cases) {
    // A fresh front end for each row starts the journal empty, so the comparison below sees this
    // row's actions and nothing of the row before.
    FrontEnd frontEnd;
    frontEnd.back.SetEnabled(c.backEnabled);
    const BrowserKeys keys = frontEnd.Keys();
    EXPECT_EQ(keys.Take(Key(c.to, c.message, c.key), c.held), c.taken) << c.name;
    EXPECT_EQ(frontEnd.journal, c.done) << c.name;
  }
  // A front end without the history buttons leaves their keys to the page.
  FrontEnd bare;
  // The same key that is taken above even with "<<" disabled is not taken here, so a missing
  // button and a disabled one are two different cases.
  EXPECT_FALSE(bare.Keys(false).Take(Key(kPage, WM_SYSKEYDOWN, VK_LEFT), kAlt));
}

// The keyboard's places, windows of the tests' own: the main window holds its page, the address
// box and a button; a window a page opened holds its own page.
class Places {
 public:
  // What the focus hook reports as the keyboard's present place. The test sets it by hand; the
  // hooks never change it.
  HWND focus = nullptr;
  Strings journal;

  KeyboardBackAfterBox::Places Hooks() {
    KeyboardBackAfterBox::Places places;
    places.focus = [this] { return focus; };
    places.typedInto = [](HWND w) { return w == kAddress; };
    // Only a journal entry is made and `focus` stays as it was, so the test sees the request
    // itself and not a moved keyboard.
    places.setFocus = [this](HWND w) { journal.push_back("focus " + Name(w)); };
    // The result says whether the window belongs to a page. A button gives false and leaves no
    // entry, so "main page" in the row that starts on a button can come only from a call with
    // kMain or kPage.
    places.focusPageOf = [this](HWND w) {
      if (w == kMain || w == kPage) {
        journal.push_back("main page");
        return true;
      }
      if (w == kPageWindow || w == kPageWindowsPage) {
        journal.push_back("opened page");
        return true;
      }
      return false;
    };
    return places;
  }
  static std::string Name(HWND w) {
    return w == kAddress ? "address box" : w == kBackButton ? "button" : "?";
  }
};

TEST(KeyboardBackAfterBox, GoesToThePageNeverToAButtonAndStaysInTheAddressBoxForAPersonTyping) {
  const struct {
    const char* name;
    // The window the box belongs to. It need not be where the keyboard was: in the fifth row the
    // owner is kPageWindow and the keyboard was in kPage, and the main page is expected, so the
    // earlier place outweighs the owner.
    HWND owner;
    HWND before;
    Strings expected;
  } cases[] = {
      {"from the address box", kMain, kAddress, {"focus address box"}},
      {"from a button (\"<<\" with no history)", kMain, kBackButton, {"main page"}},
      {"from the page", kMain, kPage, {"main page"}},
      {"from nowhere", kMain, nullptr, {"main page"}},
      // A notice of the opened window's page, while the operator scans into the main page.
      {"the opened page's notice, from the main page", kPageWindow, kPage, {"main page"}},
      {"the opened page's notice, from its page", kPageWindow, kPageWindowsPage, {"opened page"}},
  };
  for (const auto& c : cases) {
    Places places;
    // The place must be set before the box object is made. Afterwards the focus reads 0x999, which
    // no hook knows, so the expected results need the place noted at construction.
    places.focus = c.before;
    {
      // The inner braces end the object's life before the last check. The journal is empty while
      // it lives and filled after the closing brace, so it is the destructor that sends the
      // keyboard back.
      const KeyboardBackAfterBox box(c.owner, places.Hooks());
      // The box takes the keyboard while it is up.
      places.focus = Window(0x999);
      EXPECT_TRUE(places.journal.empty()) << c.name;
    }
    EXPECT_EQ(places.journal, c.expected) << c.name;
  }
}

TEST(OpensInWindowOfItsOwn, OnlyWebAddresses) {
  const struct {
    const char16_t* url;
    bool opens;
  } cases[] = {
      {u"http://127.0.0.1:8347/recibo", true},
      {u"https://portal.example/recibo?n=1", true},
      {u"HTTPS://PORTAL.EXAMPLE/", true},
      {u"file:///C:/Windows/win.ini", false},
      {u"about:blank", false},
      {u"javascript:alert(1)", false},
      {u"data:text/html,<p>x", false},
      {u"mailto:a@b.example", false},
      {u"ftp://files.example/", false},
      {u"httpx://portal.example/", false},
      {u"http:portal.example", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    // The address is UTF-16 and the message narrow, so the range constructor cuts each unit to a
    // char. That keeps the text whole because the addresses in these rows are ASCII; the empty one
    // gives an empty label.
    EXPECT_EQ(platform::win32::OpensInWindowOfItsOwn(c.url), c.opens)
        << std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url));
  }
}

// The window a page opens to write a receipt into; no other page that is not on the web.
TEST(OpensEmpty, NoAddressOrTheBlankPageOnly) {
  // The whole address must match, ignoring case. One letter less, a query or a fragment makes it
  // another address, so "about:blank#top" is not empty.
  const struct {
    const char16_t* url;
    bool empty;
  } cases[] = {
      {u"", true},
      {u"about:blank", true},
      {u"ABOUT:Blank", true},
      {u"about:blank?x", false},
      {u"about:blank#top", false},
      {u"about:blan", false},
      {u"about:srcdoc", false},
      {u"about:config", false},
      {u"http://127.0.0.1:8347/recibo", false},
      {u"file:///C:/Windows/win.ini", false},
      {u"javascript:''", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::win32::OpensEmpty(c.url), c.empty)
        << std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url));
  }
}

// The page's requests as the control raises them on the sink: ppDisp and Cancel by reference.
class WindowRequests : public ::testing::Test {
 protected:
  // The two values the control lends by reference. They start as the control offers them: no
  // window given yet and nothing cancelled.
  struct Event {
    IDispatch* window = nullptr;
    VARIANT_BOOL cancel = VARIANT_FALSE;
  };
  // One entry for each call of the opener. An entry of nullopt is a request that carried no
  // address at all, which an empty string would not tell apart from an empty address.
  std::vector<std::optional<std::u16string>> asked;
  int closings = 0;
  Strings navigations;
  // What the opener hands out; null refuses.
  ComPtr<IDispatch> opened = fake_page::Adopt(new fake_page::FakeObject("opened", {}));

  platform::win32::WindowRequests Requests(bool opener = true) {
    platform::win32::WindowRequests requests;
    if (opener) {
      // The opener returns a ComPtr by value, so the fixture keeps its own reference. A request
      // made without an opener leaves this hook empty.
      requests.open = [this](const std::optional<std::u16string>& url) {
        asked.push_back(url);
        return opened;
      };
    }
    requests.closing = [this] {
      ++closings;
      return true;
    };
    requests.topNavigating = [this](const std::u16string& url) {
      navigations.push_back(std::string(url.begin(), url.end()));
      return url.rfind(u"http", 0) == 0;
    };
    return requests;
  }
  // The fixture's own object must go first, or it would still count as alive. The test body has
  // returned by now, so its local references are gone and any object left was kept by a reference
  // nobody gave back.
  void TearDown() override {
    opened.Reset();
    EXPECT_EQ(fake_page::liveObjects, 0) << "a COM reference was not released";
  }
  // The VARIANT carries the address of the caller's pointer, through which the sink writes its
  // answer. That pointer must outlive the Raise call.
  static VARIANT Ref(IDispatch** window) {
    VARIANT v;
    V_VT(&v) = VT_BYREF | VT_DISPATCH;
    V_DISPATCHREF(&v) = window;
    return v;
  }
  static VARIANT Ref(VARIANT_BOOL* flag) {
    VARIANT v;
    V_VT(&v) = VT_BYREF | VT_BOOL;
    V_BOOLREF(&v) = flag;
    return v;
  }
  static VARIANT Value(LONG value) {
    VARIANT v;
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return v;
  }
  static VARIANT Text(const wchar_t* text) {
    VARIANT v;
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(text);
    return v;
  }
  // The object is lent without AddRef, so this VARIANT must not be cleared: VariantClear would
  // release a reference that was never taken. Raise clears text only.
  static VARIANT Object(IDispatch* object) {
    VARIANT v;
    V_VT(&v) = VT_DISPATCH;
    V_DISPATCH(&v) = object;
    return v;
  }
  // Raises one event as the control does: arguments last first. Text arguments are freed.
  static void Raise(platform::win32::BrowserEvents& sink, DISPID id, std::vector<VARIANT> args) {
    // IDispatch::Invoke takes its arguments from last to first. With the five of NewWindow3, the
    // address comes to index 0 and the window reference to index 4, while callers can write them
    // in the event's own order.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    sink.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    // `reversed` holds plain copies that share the same BSTR pointers, so each text is freed
    // through one of the two vectors only. Freeing both would free it twice.
    for (VARIANT& v : args) {
      if (V_VT(&v) == VT_BSTR) VariantClear(&v);
    }
  }
  // Two addresses travel with this event: first that of the page asking, then the one to open. The
  // tests expect the opener to be given the second, and the differing texts would show a mix-up.
  void NewWindow3(platform::win32::BrowserEvents& sink, Event& event, const wchar_t* url) {
    Raise(sink, platform::win32::kNewWindow3,
          {Ref(&event.window), Ref(&event.cancel), Value(0), Text(L"http://127.0.0.1:8347/doacao"),
           Text(url)});
  }
};

TEST_F(WindowRequests, ANewWindowGetsTheOpenersObjectOrIsCancelledWhenThereIsNone) {
  const struct {
    const char* name;
    DISPID event;
    bool refuse;
    std::optional<std::u16string> asked;
    bool given;
    VARIANT_BOOL cancel;
  } cases[] = {
      {"NewWindow3", platform::win32::kNewWindow3, false, u"http://127.0.0.1:8347/recibo", true,
       VARIANT_FALSE},
      {"NewWindow3, refused", platform::win32::kNewWindow3, true, u"http://127.0.0.1:8347/recibo",
       false, VARIANT_TRUE},
      {"NewWindow2, no address", platform::win32::kNewWindow2, false, std::nullopt, true,
       VARIANT_FALSE},
  };
  // A second reference keeps the object alive through the refused row, where `opened` is null, and
  // serves as the pointer to compare with.
  ComPtr<IDispatch> offered = opened;
  for (const auto& c : cases) {
    asked.clear();
    opened = c.refuse ? nullptr : offered;
    auto* sink = new platform::win32::BrowserEvents(Requests());
    Event event;
    if (c.event == platform::win32::kNewWindow3) {
      NewWindow3(*sink, event, L"http://127.0.0.1:8347/recibo");
    } else {
      Raise(*sink, c.event, {Ref(&event.window), Ref(&event.cancel)});
    }
    // The sink is released before the checks, so the window it handed over must stand on a
    // reference of its own.
    sink->Release();
    // Comparing with a list of one entry also checks the count: the opener is asked exactly once,
    // in the refused row as well.
    EXPECT_EQ(asked, (std::vector<std::optional<std::u16string>>{c.asked})) << c.name;
    EXPECT_EQ(event.window != nullptr, c.given) << c.name;
    if (event.window) {
      EXPECT_EQ(event.window, offered.Get()) << c.name;
      // The control owns the reference it was handed.
      event.window->Release();
    }
    EXPECT_EQ(event.cancel, c.cancel) << c.name;
  }
  opened = offered;
}

TEST_F(WindowRequests, AnAnsweredOrCancelledRequestIsLeftAsItIsAndWithoutAnOpenerToTheControl) {
  // A borrowed pointer, with no reference added. The sink is expected to leave it alone, so
  // nothing here releases it.
  IDispatch* earlier = opened.Get();
  const struct {
    const char* name;
    IDispatch* window;
    VARIANT_BOOL cancel;
    bool opener;
  } cases[] = {
      {"answered by an earlier NewWindow2", earlier, VARIANT_FALSE, true},
      {"cancelled already", nullptr, VARIANT_TRUE, true},
      {"no opener", nullptr, VARIANT_FALSE, false},
  };
  for (const auto& c : cases) {
    asked.clear();
    auto* sink = new platform::win32::BrowserEvents(Requests(c.opener));
    Event event{c.window, c.cancel};
    NewWindow3(*sink, event, L"http://127.0.0.1:8347/recibo");
    sink->Release();
    EXPECT_TRUE(asked.empty()) << c.name;
    // In the last row both values must come back unchanged, null and VARIANT_FALSE, which tells
    // the control neither to use a window of ours nor to drop the request.
    EXPECT_EQ(event.window, c.window) << c.name;
    EXPECT_EQ(event.cancel, c.cancel) << c.name;
  }
}

TEST_F(WindowRequests, WindowClosingIsCancelledForTheProgramToCloseAndTheTopNavigationIsJudged) {
  auto top = fake_page::Adopt(new fake_page::FakeObject("top", {}));
  auto frame = fake_page::Adopt(new fake_page::FakeObject("frame", {}));
  auto* sink = new platform::win32::BrowserEvents(Requests());
  // The sink has to know the top document's object before any navigation is raised, since the rows
  // below differ by that object: `top` and `frame` are both sent to about:blank, and only the
  // first is cancelled.
  sink->FollowDocuments(nullptr, top.Get());

  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT no;
  V_VT(&no) = VT_BOOL;
  V_BOOL(&no) = VARIANT_FALSE;
  // The first argument is a flag by value and the second the cancel flag by reference. The closing
  // hook answers true, and the event is then expected back cancelled.
  Raise(*sink, platform::win32::kWindowClosing, {no, Ref(&cancel)});
  EXPECT_EQ(closings, 1);
  EXPECT_EQ(cancel, VARIANT_TRUE);

  const struct {
    const char* name;
    IDispatch* of;
    const wchar_t* url;
    VARIANT_BOOL cancel;
  } cases[] = {
      {"the top document, a web address", top.Get(), L"http://127.0.0.1:8347/recibo",
       VARIANT_FALSE},
      {"the top document, refused", top.Get(), L"about:blank", VARIANT_TRUE},
      {"a frame: not asked", frame.Get(), L"about:blank", VARIANT_FALSE},
  };
  for (const auto& c : cases) {
    // The flag is shared by the rows and must be reset: the second row leaves it at VARIANT_TRUE,
    // and the frame's row after it expects VARIANT_FALSE.
    cancel = VARIANT_FALSE;
    // Raise frees this text, so `url` must not be used after the call; the row keeps its own
    // literal.
    VARIANT url = Text(c.url);
    VARIANT empty;
    VariantInit(&empty);
    Raise(*sink, platform::win32::kBeforeNavigate2,
          {Object(c.of), url, empty, empty, empty, empty, Ref(&cancel)});
    EXPECT_EQ(cancel, c.cancel) << c.name;
  }
  // Three navigations were raised and two are listed, in order. The missing one is the frame's,
  // which never reached the hook.
  EXPECT_EQ(navigations, (Strings{"http://127.0.0.1:8347/recibo", "about:blank"}));
  // Released before the test ends, so that any reference the sink holds on `top` is given back
  // before TearDown counts the live objects.
  sink->Release();
}

}  // namespace
