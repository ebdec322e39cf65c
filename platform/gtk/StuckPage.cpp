#include "platform/gtk/StuckPage.h"

#include "platform/gtk/Notice.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

using toolkit::Tr;
namespace {

// A navigation that has not started after this long is no longer waited for: the engine's
// verdict on a page that stops answering later has nothing to do with it.
constexpr gint64 kWaitMicroseconds = 15 * G_USEC_PER_SEC;

}  // namespace

StuckPageGuard::StuckPageGuard(WebKitWebView* view) : view_(GObjectRef<WebKitWebView>::Ref(view)) {
  handler_ =
      g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(OnResponsive), this);
}

StuckPageGuard::~StuckPageGuard() {
  if (g_signal_handler_is_connected(view_.get(), handler_)) {
    g_signal_handler_disconnect(view_.get(), handler_);
  }
}

void StuckPageGuard::UserNavigation(std::function<void()> go) {
  ClearNotice();
  pending_ = nullptr;
  if (!webkit_web_view_get_is_web_process_responsive(view_.get())) Stop();
  pending_ = go;
  pendingSince_ = g_get_monotonic_time();
  go();
}

void StuckPageGuard::LoadMoved() {
  pending_ = nullptr;
}

void StuckPageGuard::OnResponsive(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<StuckPageGuard*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view) || !self->pending_) return;
  if (g_get_monotonic_time() - self->pendingSince_ > kWaitMicroseconds) {
    self->pending_ = nullptr;
    return;
  }
  // Once only: a page that stops answering as it loads is left to the user's next step.
  const std::function<void()> go = std::move(self->pending_);
  self->pending_ = nullptr;
  self->Stop();
  go();
}

void StuckPageGuard::Stop() {
  // Before the process ends: its end may say more (a donation in doubt) and must not be hidden.
  ShowNotice(Tr("The page had stopped answering and was closed"));
  // A process the program ended on purpose: the engine reports it as ended by the API.
  webkit_web_view_terminate_web_process(view_.get());
}

}  // namespace platform::gtk
