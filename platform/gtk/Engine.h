// The browser engine lives in a module of its own, which the program loads once its window has
// shown: linked into the program, WebKit and the hundred-odd libraries under it would all be
// loaded and relocated before the first window, which then took twice as long to appear.
//
// This is what the program and the module know of each other. The module uses the program's
// own layer (texts, notices, the control's events) from the program, which exports it.
//
// C++ types cross this boundary on purpose: the module is built from the same tree, by the same
// compiler, against the same C++ library as the program, and kEngineInterface refuses any other;
// the module works on the program's own objects (the control whose events it fires), which a
// boundary of plain functions would have to wrap again on both sides. A key crosses it three
// times: the question whether keys wait (a flag read), and the two ends of the filter's bracket;
// the gate itself is offered the key only while keys wait.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "browser/WebBrowser.h"

namespace platform::gtk {

// The road every event takes in the main loop (the application's filter, then GTK), set by the
// loop so that the keys the gate releases take it too.
using EventRoad = std::function<void(GdkEvent*)>;

// The web view of one browser control, in the box that stands for the control.
class EngineView {
 public:
  virtual ~EngineView() = default;
  // An address as AddressToLoad gives it.
  virtual void Navigate(const std::string& address) = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void SetSilent(bool silent) = 0;
  virtual browser::DispatchPtr ControlDispatch() = 0;
  virtual void TakeFocus() = 0;
};

// The module's one exported symbol is a function of this name that returns this table.
inline constexpr const char* kEngineEntry = "varquelo_engine";
// Changed whenever the table or the classes above change, so that a stray module of another
// build is refused instead of called.
inline constexpr std::uint32_t kEngineInterface = 2;

struct EngineModule {
  std::uint32_t interface;
  std::unique_ptr<EngineView> (*openView)(browser::TWebBrowser& control, GtkWidget* box,
                                          bool takeFocus, bool silent);
  void (*setEventRoad)(EventRoad road);
  // The key gate (see PageChannel.h).
  bool (*keysWaiting)();
  bool (*gateTakes)(GdkEvent* event, bool inDialog);
  // `key` is the key event the filter is about to see, or null for any other message; `enter`
  // when it is an Enter key-down.
  void (*beginFilteredMessage)(const GdkEvent* key, bool enter, std::uint32_t typedAt);
  void (*finishFilteredMessage)(bool keyDelivered);
};

// The program's side.
namespace engine {

// Loads the module on first use; raises an error saying what failed.
const EngineModule& Module();

// Until the module is loaded there is no page: no key waits, and nothing is held.
bool KeysWaiting();
bool GateTakes(GdkEvent* event, bool inDialog);
void BeginFilteredMessage(const GdkEvent* key, bool enter, std::uint32_t typedAt);
void FinishFilteredMessage(bool keyDelivered);
void SetEventRoad(EventRoad road);

}  // namespace engine

}  // namespace platform::gtk
