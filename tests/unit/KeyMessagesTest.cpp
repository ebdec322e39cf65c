// Key events as the filter sees them on GTK.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "platform/gtk/KeyMessages.h"

using platform::gtk::MessageOf;

namespace {

// Zero-fills the whole union, then sets the key member, so fields not named here, such as the
// window, are null. The default keycode stays 36 whatever the keyval, so a test that omits it
// shows that a result comes from keyval and state rather than from the hardware code.
GdkEvent Key(GdkEventType type, guint keyval, guint state, guint16 keycode = 36) {
  GdkEvent event{};
  event.key.type = type;
  event.key.keyval = keyval;
  event.key.state = state;
  event.key.hardware_keycode = keycode;
  event.key.time = 1234;
  return event;
}

}  // namespace

// The message number is 0x100 for a press, plus 1 for a release and plus 4 with Alt: Alt+Return
// released gives 0x100 + 1 + 4 = 0x105. Shift and Ctrl leave it alone. A key with no code of its
// own, Linefeed here, still yields a press message, with wParam 0.
TEST(KeyMessages, EnterAndTheModifiersThatChangeItsMessage) {
  const struct {
    const char* what;
    GdkEventType type;
    guint keyval;
    guint state;
    std::uint32_t message;
    std::uintptr_t wParam;
  } cases[] = {
      {"Return", GDK_KEY_PRESS, GDK_KEY_Return, 0, 0x100, 13},
      {"keypad Enter", GDK_KEY_PRESS, GDK_KEY_KP_Enter, 0, 0x100, 13},
      {"ISO Enter", GDK_KEY_PRESS, GDK_KEY_ISO_Enter, 0, 0x100, 13},
      {"Shift+Return", GDK_KEY_PRESS, GDK_KEY_Return, GDK_SHIFT_MASK, 0x100, 13},
      {"Ctrl+Return", GDK_KEY_PRESS, GDK_KEY_Return, GDK_CONTROL_MASK, 0x100, 13},
      {"Alt+Return", GDK_KEY_PRESS, GDK_KEY_Return, GDK_MOD1_MASK, 0x104, 13},
      {"Return released", GDK_KEY_RELEASE, GDK_KEY_Return, 0, 0x101, 13},
      {"Alt+Return released", GDK_KEY_RELEASE, GDK_KEY_Return, GDK_MOD1_MASK, 0x105, 13},
      {"digit", GDK_KEY_PRESS, GDK_KEY_7, 0, 0x100, '7'},
      {"letter", GDK_KEY_PRESS, GDK_KEY_q, 0, 0x100, 'Q'},
      {"keypad digit", GDK_KEY_PRESS, GDK_KEY_KP_4, 0, 0x100, 0x64},
      {"Linefeed is not Enter", GDK_KEY_PRESS, GDK_KEY_Linefeed, 0, 0x100, 0},
      {"Escape", GDK_KEY_PRESS, GDK_KEY_Escape, 0, 0x100, 0x1B},
  };
  for (const auto& c : cases) {
    // The letter and digit rows also carry keycode 36, so 'Q' and '7' can only be derived from the
    // keyval.
    const GdkEvent event = Key(c.type, c.keyval, c.state);
    const toolkit::TMsg msg = MessageOf(event);
    EXPECT_EQ(msg.message, c.message) << c.what;
    EXPECT_EQ(msg.wParam, c.wParam) << c.what;
    EXPECT_EQ(msg.time, 1234u) << c.what;
  }
}

// Both Enters give wParam 13, so bit 24 of lParam is what tells them apart.
TEST(KeyMessages, KeypadEnterCarriesTheExtendedKeyFlag) {
  const GdkEvent main = Key(GDK_KEY_PRESS, GDK_KEY_Return, 0, 36);
  const GdkEvent keypad = Key(GDK_KEY_PRESS, GDK_KEY_KP_Enter, 0, 104);
  EXPECT_EQ(MessageOf(main).lParam & (1 << 24), 0);
  EXPECT_NE(MessageOf(keypad).lParam & (1 << 24), 0);
  // Bits 16 to 23 hold the hardware keycode less the offset of 8 that X adds: 36 - 8 = 28. The
  // mask drops bit 24, which the shift moves to bit 8.
  EXPECT_EQ((MessageOf(main).lParam >> 16) & 0xFF, 28);
}

// Message 0 is the answer for an event that is no key, distinct from an unmapped key's 0x100 with
// wParam 0.
TEST(KeyMessages, OtherEventsAreNotKeys) {
  GdkEvent event{};
  event.type = GDK_CONFIGURE;
  EXPECT_EQ(MessageOf(event).message, 0u);
  // GdkEvent is a union, so it is zeroed again before another member is filled.
  event = GdkEvent{};
  event.button.type = GDK_BUTTON_PRESS;
  event.button.button = 1;
  EXPECT_EQ(MessageOf(event).message, 0u);
}

// Input methods put the keys they do not use back into the queue with bit 25 of the state set:
// only the first copy is the user's key.
TEST(KeyMessages, AKeyAnInputMethodPutBackIsRecognisedByItsFlag) {
  using platform::gtk::IsInputMethodRepost;
  const guint putBack = 1u << 25;
  EXPECT_FALSE(IsInputMethodRepost(Key(GDK_KEY_PRESS, GDK_KEY_Return, 0)));
  EXPECT_FALSE(IsInputMethodRepost(Key(GDK_KEY_PRESS, GDK_KEY_Return, GDK_SHIFT_MASK)));
  EXPECT_TRUE(IsInputMethodRepost(Key(GDK_KEY_PRESS, GDK_KEY_Return, putBack)));
  // The flag must be found among other modifiers, and on releases as well as presses.
  EXPECT_TRUE(IsInputMethodRepost(Key(GDK_KEY_RELEASE, GDK_KEY_5, putBack | GDK_MOD1_MASK)));
  // A click with the same bit set is still no repost: the event type has to be checked before the
  // state, which lies elsewhere in a button event.
  GdkEvent click{};
  click.button.type = GDK_BUTTON_PRESS;
  click.button.state = putBack;
  EXPECT_FALSE(IsInputMethodRepost(click));
}
