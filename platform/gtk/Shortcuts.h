// The browser's keys on the main window, one table: what each key does. They act before the
// widget with the keyboard (the page, the address box, a button) sees the key, and none of
// them donates.
#pragma once

#include <gdk/gdk.h>

namespace platform::gtk {

enum class ShortcutAction {
  None,
  // The keyboard to the address box, its text selected.
  AddressBox,
  // "<<" and ">>", pressed through their own click; nothing while greyed out.
  Back,
  Forward,
  // The page again; the answer of a posted form asks first.
  Reload,
  // Closes the window as the window manager's close does, asking when keys are at risk: a
  // terminal without a window manager has no other way out.
  Quit,
};

struct ShortcutKey {
  guint key;
  GdkModifierType modifiers;
  ShortcutAction action;
};

inline constexpr ShortcutKey kShortcuts[] = {
    {GDK_KEY_l, GDK_CONTROL_MASK, ShortcutAction::AddressBox},
    {GDK_KEY_F6, GdkModifierType{}, ShortcutAction::AddressBox},
    {GDK_KEY_Left, GDK_MOD1_MASK, ShortcutAction::Back},
    {GDK_KEY_Right, GDK_MOD1_MASK, ShortcutAction::Forward},
    {GDK_KEY_F5, GdkModifierType{}, ShortcutAction::Reload},
    {GDK_KEY_r, GDK_CONTROL_MASK, ShortcutAction::Reload},
    {GDK_KEY_q, GDK_CONTROL_MASK, ShortcutAction::Quit},
};

// What a key press does: its letter whatever Caps Lock made of it, with exactly the modifiers
// of the table (Num Lock and Caps Lock aside).
ShortcutAction ShortcutOf(guint keyval, guint state);

}  // namespace platform::gtk
