/*
 * Looks a key press up in the shortcut table, after normalising its letter case and modifiers.
 */
#include "platform/gtk/Shortcuts.h"

namespace platform::gtk {

ShortcutAction ShortcutOf(guint keyval, guint state) {
  constexpr guint kModifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK |
                               GDK_HYPER_MASK | GDK_META_MASK;
  const guint key = gdk_keyval_to_lower(keyval);
  // Shift survives the mask, so Ctrl+Shift+R, lowered to r, still differs from the table's plain
  // Ctrl and yields None.
  const guint modifiers = state & kModifiers;
  for (const ShortcutKey& shortcut : kShortcuts) {
    if (shortcut.key == key && static_cast<guint>(shortcut.modifiers) == modifiers) {
      return shortcut.action;
    }
  }
  return ShortcutAction::None;
}

}  // namespace platform::gtk
