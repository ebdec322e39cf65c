// GDK events as the message records the application's filter reads.
#pragma once

#include <gdk/gdk.h>

#include <memory>

#include "toolkit/Controls.h"
#include "toolkit/KeyGate.h"

namespace platform::gtk {

// Virtual-key code of a GDK key value, 0 for keys without one.
std::uint16_t VirtualKeyOf(guint keyval);

// Enter on the main keyboard or the keypad.
bool IsEnterKey(guint keyval);

// Key presses become WM_KEYDOWN, or WM_SYSKEYDOWN with Alt held; releases the matching up
// messages; anything else WM_NULL, which the filter lets pass.
toolkit::TMsg MessageOf(const GdkEvent& event);

toolkit::TShiftState ShiftStateOf(guint state);

// A GDK event of our own copy.
struct EventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using OwnedEvent = std::unique_ptr<GdkEvent, EventFree>;

// What the key gate needs of a key event.
toolkit::KeyStroke StrokeOf(const GdkEvent& event);

// A key an input method did not use and put back into the queue, marked with the flag bit that
// the usual input methods (ibus, fcitx) set: it has been through the filter once already.
bool IsInputMethodRepost(const GdkEvent& event);

}  // namespace platform::gtk
