// The program's own dialogs over the page: a page's alert, confirm, prompt and leave-page
// question, the site's request for a user name and password, and the question before a form
// is sent again. Each is modal to the window and is answered from the main loop: no loop of its
// own runs, so the engine's signal that asked for it returns at once.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

#include "platform/gtk/Engine.h"
#include "platform/gtk/GObjectRef.h"

namespace platform::gtk {

// One dialog on screen. While it is open the program is in a modal loop (ModalLoopScope): the
// filter sees nothing and held keys wait; once it closes the keyboard goes back as after any
// modal loop of ours.
class OpenDialog {
 public:
  // The response, or GTK_RESPONSE_DELETE_EVENT / GTK_RESPONSE_NONE when it was closed or
  // destroyed another way. The dialog's widgets are still there to read; it is destroyed after.
  using Answered = std::function<void(int response)>;

  // Shows `dialog`, a new GtkDialog, and calls `answered` once when it is answered; never after
  // this is gone. `answered` may end this.
  OpenDialog(GtkWidget* dialog, Answered answered);
  ~OpenDialog();
  OpenDialog(const OpenDialog&) = delete;
  OpenDialog& operator=(const OpenDialog&) = delete;

  GtkWidget* Widget() const { return dialog_.get(); }

 private:
  static void OnResponse(GtkDialog* dialog, gint response, gpointer self);
  static void OnDestroy(GtkWidget* dialog, gpointer self);
  void Answer(int response);

  GObjectRef<GtkWidget> dialog_;
  std::optional<ModalLoopScope> modal_;
  Answered answered_;
};

// The parts of a page's dialog the answer is read from.
struct NoticeParts {
  GtkWidget* dialog = nullptr;
  // A prompt's text box.
  GtkWidget* entry = nullptr;
  // The offer to stop the page's notices.
  GtkWidget* stop = nullptr;
};

// A page's dialog as one of the program's, titled with the page's address; `offerToStop` adds the
// check box that stops the page's notices.
NoticeParts NewNoticeDialog(WebKitWebView* view, WebKitScriptDialog* dialog, bool offerToStop);

// The parts of the sign-in dialog the answer is read from.
struct SignInParts {
  GtkWidget* dialog = nullptr;
  GtkWidget* user = nullptr;
  GtkWidget* password = nullptr;
};

// Asks for a user name and password for the site (or proxy) that asked for them, naming it.
// Answered GTK_RESPONSE_OK to sign in.
SignInParts NewSignInDialog(WebKitWebView* view, WebKitAuthenticationRequest* request);

// Asks whether to send a form again; its default is not to, so Enter there never donates.
// Answered GTK_RESPONSE_ACCEPT to send it.
GtkWidget* NewResendQuestion(WebKitWebView* view);

}  // namespace platform::gtk
