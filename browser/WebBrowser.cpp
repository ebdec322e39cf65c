/*
 * Passes the program's calls down to the platform's engine and the engine's reports up to the
 * program's handlers. Operations reach the peer through one checked accessor, which creates it on
 * demand and raises an error if it is no browser. Reports run a handler only if one is set, inside
 * the event boundary.
 */
#include "browser/WebBrowser.h"

#include "toolkit/Application.h"
#include "toolkit/Translate.h"

namespace browser {

BrowserPeer& TWebBrowser::Engine() {
  // The control's object exists from its first use; its window comes with the form's.
  auto* engine = dynamic_cast<BrowserPeer*>(EnsurePeer());
  if (!engine) throw toolkit::Exception(toolkit::Tr(u"The web browser control is not available"));
  return *engine;
}

void TWebBrowser::Navigate(const UnicodeString& url) {
  Engine().Navigate(url);
}
void TWebBrowser::GoBack() {
  Engine().GoBack();
}
void TWebBrowser::GoForward() {
  Engine().GoForward();
}

void TWebBrowser::SetSilent(bool silent) {
  Engine().SetSilent(silent);
  // Stored only once the engine has accepted it: if the call above raises, Silent() still gives
  // the old value.
  silent_ = silent;
}

DispatchPtr TWebBrowser::ControlInterface() {
  return Engine().ControlDispatch();
}

bool TWebBrowser::FireBeforeNavigate2(const OleVariant& url) {
  // Without a handler the navigation goes ahead; a handler that sets this before it fails still
  // cancels.
  bool cancel = false;
  if (OnBeforeNavigate2) toolkit::AtEventBoundary([&] { OnBeforeNavigate2(this, url, cancel); });
  return cancel;
}

void TWebBrowser::FireCommandStateChange(std::int32_t command, bool enable) {
  if (OnCommandStateChange)
    toolkit::AtEventBoundary([&] { OnCommandStateChange(this, command, enable); });
}

void TWebBrowser::FireProgressChange(std::int32_t progress, std::int32_t progressMax) {
  if (OnProgressChange)
    toolkit::AtEventBoundary([&] { OnProgressChange(this, progress, progressMax); });
}

void TWebBrowser::FireTitleChange(const UnicodeString& text) {
  if (OnTitleChange) toolkit::AtEventBoundary([&] { OnTitleChange(this, text); });
}

}  // namespace browser
