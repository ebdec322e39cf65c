// The program's side of the embedded web browser control: its operations, its events and the
// entry to the page's document.
#pragma once

#include <functional>

#include "browser/Dispatch.h"
#include "toolkit/Controls.h"

namespace browser {

using toolkit::TObject;

// The platform's browser engine behind one control.
class BrowserPeer : public toolkit::ControlPeer {
 public:
  // Each raises an error when the engine refuses the request.
  virtual void Navigate(const UnicodeString& url) = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void SetSilent(bool silent) = 0;
  // The control's own automation object, where the document chain starts.
  virtual DispatchPtr ControlDispatch() = 0;
};

// Browser commands whose availability CommandStateChange reports.
inline constexpr std::int32_t CommandNavigateForward = 1;
inline constexpr std::int32_t CommandNavigateBack = 2;

class TWebBrowser : public toolkit::TWinControl {
 public:
  TWebBrowser() : TWinControl(toolkit::TControlKind::WebBrowser) {}

  void Navigate(const UnicodeString& url);
  void GoBack();
  void GoForward();
  bool Silent() const { return silent_; }
  void SetSilent(bool silent);
  DispatchPtr ControlInterface();

  std::function<void(TObject* sender, const OleVariant& url, bool& cancel)> OnBeforeNavigate2;
  std::function<void(TObject* sender, std::int32_t command, bool enable)> OnCommandStateChange;
  std::function<void(TObject* sender, std::int32_t progress, std::int32_t progressMax)>
      OnProgressChange;
  std::function<void(TObject* sender, const UnicodeString& text)> OnTitleChange;

  // Called by the peer as the engine reports; an error in a handler is reported at this
  // boundary and the engine carries on as if the event had been handled.
  bool FireBeforeNavigate2(const OleVariant& url);
  void FireCommandStateChange(std::int32_t command, bool enable);
  void FireProgressChange(std::int32_t progress, std::int32_t progressMax);
  void FireTitleChange(const UnicodeString& text);

 private:
  BrowserPeer& Engine();
  bool silent_ = false;
};

}  // namespace browser
