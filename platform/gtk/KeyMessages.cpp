/*
 * Translates GDK key events into the two forms used here: a KeyStroke, and a TMsg with Windows
 * virtual-key codes and key data. The functions keep no state. MessageOf puts the message together
 * from the helpers; an event that is no key becomes WmNull, but still carries its window and time.
 */
#include "platform/gtk/KeyMessages.h"

#include <gdk/gdkkeysyms.h>

namespace platform::gtk {

bool IsEnterKey(guint keyval) {
  return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

toolkit::KeyStroke StrokeOf(const GdkEvent& event) {
  toolkit::KeyStroke stroke;
  stroke.press = event.type == GDK_KEY_PRESS;
  stroke.code = event.key.hardware_keycode;
  stroke.time = event.key.time;
  // A release leaves enter and text at their defaults, so a character is counted once, on the
  // press.
  if (stroke.press) {
    stroke.enter = IsEnterKey(event.key.keyval);
    // Ctrl+L, Ctrl+V and the like are commands: they type nothing, and no access key holds them.
    const bool command = (event.key.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0;
    stroke.text = command ? 0 : gdk_keyval_to_unicode(event.key.keyval);
  }
  return stroke;
}

std::uint16_t VirtualKeyOf(guint keyval) {
  if (IsEnterKey(keyval)) return 0x0D;
  // Digits and capital letters have the same codes as keyvals and as virtual keys and pass
  // unchanged; small letters are moved to capitals, so a, 0x61, becomes 0x41.
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<std::uint16_t>(keyval);
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
    return static_cast<std::uint16_t>(keyval - GDK_KEY_a + 'A');
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<std::uint16_t>(keyval);
  // Keypad digits keep codes apart from the main row: keypad 5 gives 0x65, main 5 gives 0x35.
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
    return static_cast<std::uint16_t>(0x60 + keyval - GDK_KEY_KP_0);
  // The function keys are consecutive on both sides: F5 gives 0x74.
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
    return static_cast<std::uint16_t>(0x70 + keyval - GDK_KEY_F1);
  switch (keyval) {
    case GDK_KEY_BackSpace:
      return 0x08;
    case GDK_KEY_Tab:
    // Shift+Tab arrives under this keyval; it gets Tab's code, and the shift shows in the modifier
    // state alone.
    case GDK_KEY_ISO_Left_Tab:
      return 0x09;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return 0x10;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return 0x11;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
      return 0x12;
    case GDK_KEY_Pause:
      return 0x13;
    case GDK_KEY_Caps_Lock:
      return 0x14;
    case GDK_KEY_Escape:
      return 0x1B;
    case GDK_KEY_space:
      return 0x20;
    case GDK_KEY_Page_Up:
      return 0x21;
    case GDK_KEY_Page_Down:
      return 0x22;
    case GDK_KEY_End:
      return 0x23;
    case GDK_KEY_Home:
      return 0x24;
    case GDK_KEY_Left:
      return 0x25;
    case GDK_KEY_Up:
      return 0x26;
    case GDK_KEY_Right:
      return 0x27;
    case GDK_KEY_Down:
      return 0x28;
    case GDK_KEY_Insert:
      return 0x2D;
    case GDK_KEY_Delete:
      return 0x2E;
    default:
      // Zero stands for a key without an entry here, such as a punctuation key.
      return 0;
  }
}

toolkit::TShiftState ShiftStateOf(guint state) {
  return {(state & GDK_SHIFT_MASK) != 0, (state & GDK_MOD1_MASK) != 0,
          (state & GDK_CONTROL_MASK) != 0};
}

bool IsInputMethodRepost(const GdkEvent& event) {
  // The type is checked first, because the key member of the event union is valid for key events
  // alone.
  if (event.type != GDK_KEY_PRESS && event.type != GDK_KEY_RELEASE) return false;
  return (event.key.state & GDK_MODIFIER_RESERVED_25_MASK) != 0;
}

namespace {

// lParam of a key message: repeat count 1, scan code, the extended-key flag for the keypad's
// Enter, the context flag with Alt, and the transition flags for releases.
std::intptr_t KeyData(const GdkEventKey& key, bool alt, bool release) {
  std::uint32_t data = 1;
  // Hardware keycodes run 8 ahead of scan codes: Enter is 36, which puts 28, or 0x1C, in bits 16
  // to 23. Codes up to 8 give 0 instead of wrapping round.
  data |=
      (static_cast<std::uint32_t>(key.hardware_keycode > 8 ? key.hardware_keycode - 8 : 0) & 0xFF)
      << 16;
  if (key.keyval == GDK_KEY_KP_Enter) data |= 1u << 24;
  if (alt) data |= 1u << 29;
  if (release) data |= (1u << 30) | (1u << 31);
  // Going through a signed 32-bit value spreads bit 31 over the upper half of a 64-bit result:
  // releasing Enter gives 0xC01C0001, which becomes 0xFFFFFFFFC01C0001.
  return static_cast<std::intptr_t>(static_cast<std::int32_t>(data));
}

}  // namespace

toolkit::TMsg MessageOf(const GdkEvent& event) {
  toolkit::TMsg msg;
  msg.hwnd = event.any.window;
  msg.time = gdk_event_get_time(&event);
  gdouble x = 0, y = 0;
  // Key events have no position, so for them the point keeps its default.
  if (gdk_event_get_root_coords(&event, &x, &y)) {
    msg.pt = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
  }
  switch (event.type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE: {
      const GdkEventKey& key = event.key;
      // GDK reports the modifiers as they stood before the event, so pressing Alt itself is a
      // plain key-down, while releasing it is a system key-up.
      const bool alt = (key.state & GDK_MOD1_MASK) != 0;
      const bool release = event.type == GDK_KEY_RELEASE;
      if (release) {
        msg.message = alt ? toolkit::WmSysKeyUp : toolkit::WmKeyUp;
      } else {
        msg.message = alt ? toolkit::WmSysKeyDown : toolkit::WmKeyDown;
      }
      msg.wParam = VirtualKeyOf(key.keyval);
      msg.lParam = KeyData(key, alt, release);
      break;
    }
    default:
      msg.message = toolkit::WmNull;
      break;
  }
  return msg;
}

}  // namespace platform::gtk
