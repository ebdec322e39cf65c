// The main window's keys and the names a screen reader reads for its buttons.
#include <gtest/gtest.h>

#include "platform/gtk/Shortcuts.h"
#include "toolkit/ButtonNames.h"
#include "toolkit/Types.h"

using platform::gtk::ShortcutAction;
using platform::gtk::ShortcutOf;

// Control, Shift and Alt must match a shortcut exactly, while the lock bits are ignored: Ctrl with
// Caps Lock and GDK_KEY_R reloads, but Ctrl with Shift and the same GDK_KEY_R gives None. The key
// value alone therefore cannot decide.
TEST(ShortcutOf, EachKeyWithExactlyItsModifiers) {
  const guint ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK, alt = GDK_MOD1_MASK;
  // A lock that is on sets its bit in the state of every key event, so comparing the whole state
  // with Ctrl alone would lose the shortcuts under Caps Lock or Num Lock.
  const guint caps = GDK_LOCK_MASK, num = GDK_MOD2_MASK;
  const struct {
    const char* what;
    // The key value after Shift and Caps Lock have acted, so one letter key comes as GDK_KEY_l or
    // GDK_KEY_L.
    guint key;
    guint state;
    ShortcutAction action;
  } cases[] = {
      {"Ctrl+L", GDK_KEY_l, ctrl, ShortcutAction::AddressBox},
      {"Ctrl+L under Caps Lock", GDK_KEY_L, ctrl | caps, ShortcutAction::AddressBox},
      {"F6", GDK_KEY_F6, 0, ShortcutAction::AddressBox},
      {"Alt+Left", GDK_KEY_Left, alt, ShortcutAction::Back},
      {"Alt+Right under Num Lock", GDK_KEY_Right, alt | num, ShortcutAction::Forward},
      {"F5", GDK_KEY_F5, 0, ShortcutAction::Reload},
      {"F5 under Num Lock", GDK_KEY_F5, num, ShortcutAction::Reload},
      {"Ctrl+R", GDK_KEY_r, ctrl, ShortcutAction::Reload},
      {"Ctrl+R under Caps Lock", GDK_KEY_R, ctrl | caps, ShortcutAction::Reload},
      {"Ctrl+Q", GDK_KEY_q, ctrl, ShortcutAction::Quit},
      // Other modifiers make other keys, or none of ours.
      {"Ctrl+Shift+R", GDK_KEY_R, ctrl | shift, ShortcutAction::None},
      {"Shift+F5", GDK_KEY_F5, shift, ShortcutAction::None},
      {"Ctrl+F5", GDK_KEY_F5, ctrl, ShortcutAction::None},
      {"Ctrl+Alt+Q", GDK_KEY_q, ctrl | alt, ShortcutAction::None},
      {"Ctrl+Shift+N, the list's own", GDK_KEY_N, ctrl | shift, ShortcutAction::None},
      {"Left", GDK_KEY_Left, 0, ShortcutAction::None},
      // What a scan types: digits, letters and Enter, with or without Shift.
      {"r", GDK_KEY_r, 0, ShortcutAction::None},
      {"Q", GDK_KEY_Q, shift, ShortcutAction::None},
      {"5", GDK_KEY_5, 0, ShortcutAction::None},
      {"Enter", GDK_KEY_Return, 0, ShortcutAction::None},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortcutOf(c.key, c.state), c.action) << c.what;
}

TEST(ButtonNameFor, TheSignCaptionsGetANameAndATooltipWithTheirKey) {
  const struct {
    const char16_t* caption;
    const char* name;
    // Looked for anywhere in the tooltip, whose other words are free to change; the name must
    // match whole.
    const char* key;
  } cases[] = {
      {u"...", "Open the address", "Enter"},
      {u"<<", "Back", "Alt+Left"},
      {u">>", "Forward", "Alt+Right"},
  };
  for (const auto& c : cases) {
    const auto named = toolkit::ButtonNameFor(c.caption);
    // Stops the test here, since the lines below dereference the result.
    ASSERT_TRUE(named) << c.name;
    EXPECT_EQ(toolkit::UnicodeToUtf8(named->name), c.name);
    EXPECT_NE(toolkit::UnicodeToUtf8(named->tooltip).find(c.key), std::string::npos) << c.name;
  }
  // A caption already in words gets no replacement name, and neither does an empty one.
  EXPECT_FALSE(toolkit::ButtonNameFor(u"Copy"));
  EXPECT_FALSE(toolkit::ButtonNameFor(u""));
}
