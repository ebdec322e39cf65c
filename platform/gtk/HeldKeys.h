// The keys the gate holds for the page, the bound that lets them go, and the copies of the keys
// the page was handed since its last Enter. One set for the program: keys come from one keyboard.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gtk/Engine.h"
#include "platform/gtk/GObjectRef.h"
#include "toolkit/KeyGate.h"

namespace platform::gtk {

struct EventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using OwnedEvent = std::unique_ptr<GdkEvent, EventFree>;
using Gate = toolkit::KeyGate<OwnedEvent>;
using Handed = std::vector<std::pair<OwnedEvent, toolkit::KeyStroke>>;

toolkit::KeyStroke StrokeOf(const GdkEvent& event);

struct HeldKeys {
  Gate gate;
  EventRoad road;
  GSourceId bound;
  bool releasing = false;
  const void* owner = nullptr;
  // The window the held keys go to once released: the page's.
  GObjectRef<GdkWindow> pageWindow;
  // Whether a new top document is still arriving, and what to do before the bound lets the
  // keys go: asked of the page's channel.
  std::function<bool()> arriving;
  std::function<void()> beforeRelease;
  // Copies of the keys handed to the page since its last Enter: a web process that dies takes
  // them with it, unseen, however far they got.
  void KeepHanded(const GdkEvent& key);
  // The field they were typed into is gone, or an Enter went with them.
  void ForgetHanded();
  // Those kept since the last Enter, none if there were too many to be an access key.
  Handed TakeHanded();

 private:
  Handed handed_;
  bool handedTooMany_ = false;
};

HeldKeys& TheKeys();
Gate::Clock::time_point Now();
// Sets the timer of the gate's bound, or stops it when the gate is open.
void ScheduleBound();
// Sends the held keys on, in order, until the gate closes again.
void ReleaseHeld();

void SetEventRoad(EventRoad road);

// Keys are waiting in the gate: only then does a key event need offering to it.
bool KeysWaiting();

// Offers a key event to the gate before the filter sees it. `pageWithFocus` is the web view the
// key goes to, if any; `inDialog` while a modal dialog takes the keys. True when the gate took it
// to pass on later.
bool GateTakes(GdkEvent* event, GtkWidget* pageWithFocus, bool inDialog);

}  // namespace platform::gtk
