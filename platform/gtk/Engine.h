// The browser engine lives in a module of its own, which the program loads once its window has
// shown: linked into the program, WebKit and the hundred-odd libraries under it would all be
// loaded and relocated before the first window, which then took twice as long to appear.
//
// This is what the program and the module know of each other. The module uses the program's
// own layer (texts, notices, the control's events) from the program, which exports it.
//
// C++ types cross this boundary on purpose: the module is built from the same tree, by the same
// compiler, against the same C++ library as the program, and kEngineInterface refuses any other;
// the module works on the program's own objects (the control whose events it fires, the key path
// it reports the page's doings to), which a boundary of plain functions would have to wrap again
// on both sides. A key never crosses it: the key path is the program's.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "browser/WebBrowser.h"
#include "platform/gtk/KeyMessages.h"
#include "toolkit/KeyPath.h"

namespace platform::gtk {

// The key path of the program's one window, on GDK's key events.
using KeyPath = toolkit::KeyPath<OwnedEvent>;

// The page's own dialogs (alert, confirm, prompt, leave page) and our error report are modal
// loops of the program: while one runs, the filter sees nothing, and no held key is let go;
// they go once the last one ends. Then the keyboard goes back to the page when the page or a
// button of its window had it, so that the next scan lands in the page and its Enter presses
// no button; whoever was typing in the address box keeps it.
bool InModalLoop();
class ModalLoopScope {
 public:
  ModalLoopScope();
  ~ModalLoopScope();
  ModalLoopScope(const ModalLoopScope&) = delete;
  ModalLoopScope& operator=(const ModalLoopScope&) = delete;

 private:
  bool backToPage_;
};

// What the top document says of itself when asked whether it is the donation's.
enum class DonationPageAnswer {
  No,
  Yes,
  // It is, and its field has the focus now, but not long enough for a key typed at once to be
  // sure to reach it (the page, or the engine's input method, has not heard of it yet).
  NotYetFocused,
};

// The web view of one browser control, in the box that stands for the control.
class EngineView {
 public:
  virtual ~EngineView() = default;
  // An address as AddressToLoad gives it.
  virtual void Navigate(const std::string& address) = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  // Loads the page again; the answer of a posted form asks first, as a step onto it does.
  virtual void Reload() = 0;
  virtual void SetSilent(bool silent) = 0;
  virtual browser::DispatchPtr ControlDispatch() = 0;
  virtual void TakeFocus() = 0;
  // Asks the top document whether it has the donation's button and access-key field, and with
  // `focusField` focuses that field when it has; the answer comes later, from the main loop.
  virtual void AskDonationPage(bool focusField, std::function<void(DonationPageAnswer)> answer) = 0;
};

// The module's one exported symbol is a function of this name that returns this table.
inline constexpr const char* kEngineEntry = "varquelo_engine";
// Changed whenever the table or the classes above change, so that a stray module of another
// build is refused instead of called.
inline constexpr std::uint32_t kEngineInterface = 5;

struct EngineModule {
  std::uint32_t interface;
  // The view reports what its pages do to `keys`, which must outlive it.
  std::unique_ptr<EngineView> (*openView)(browser::TWebBrowser& control, GtkWidget* box,
                                          KeyPath& keys, bool takeFocus, bool silent);
};

// The program's side.
namespace engine {

// Loads the module on first use; raises an error saying what failed.
const EngineModule& Module();

}  // namespace engine

}  // namespace platform::gtk
