#include "platform/gtk/PageNotices.h"

#include "platform/gtk/Browser.h"
#include "platform/gtk/GObjectRef.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

using toolkit::Tr;

PageNotices::PageNotices(WebKitWebView* view) : view_(view) {
  g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
}

PageNotices::~PageNotices() {
  g_signal_handlers_disconnect_by_data(view_, this);
}

void PageNotices::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // The page was left: the new one starts with a clean record.
  auto* notices = static_cast<PageNotices*>(self);
  ++notices->document_;
  notices->lastClosed_.reset();
  notices->stopped_ = false;
}

gboolean PageNotices::OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                     gpointer self) {
  auto* notices = static_cast<PageNotices*>(self);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // The leave-page question comes from a navigation, once: it always shows and counts for none.
  const bool notice = type != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  if (Closing(view)) return TRUE;
  // A stopped page is answered at once, as a cancelled dialog: an alert needs nothing, a prompt
  // left unset is cancelled.
  if (notice && notices->stopped_) {
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    }
    return TRUE;
  }
  const std::uint64_t document = notices->document_;
  const bool inARow =
      notice && notices->lastClosed_ && Clock::now() - *notices->lastClosed_ < kInARow;
  const bool stop = Show(view, dialog, inARow);
  if (Closing(view)) return TRUE;
  // A new page committed meanwhile starts clean.
  if (notice && document == notices->document_) {
    notices->lastClosed_ = Clock::now();
    notices->stopped_ = stop;
  }
  return TRUE;
}

bool PageNotices::Closing(WebKitWebView* view) {
  // The window hides as it closes, and ends the dialogs of the program first.
  if (gtk_widget_is_visible(GTK_WIDGET(view))) return false;
  // Answered, the page would run on while the engine is torn down: a load it starts once the
  // engine's network process has gone makes its process report an internal error. Its process
  // is ended instead, while the page waits for the answer.
  webkit_web_view_terminate_web_process(view);
  return true;
}

bool PageNotices::Show(WebKitWebView* view, WebKitScriptDialog* dialog, bool offerToStop) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // Ours until the end: the window and its parts stay readable whatever happens during the run.
  auto box = GObjectRef<GtkWidget>::Ref(gtk_message_dialog_new(
      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
      webkit_script_dialog_get_message(dialog)));
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box.get()));
  const char* uri = webkit_web_view_get_uri(view);
  gtk_window_set_title(GTK_WINDOW(box.get()), uri ? uri : "");
  GObjectRef<GtkWidget> entry;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = GObjectRef<GtkWidget>::Adopt(gtk_entry_new());
    gtk_entry_set_text(GTK_ENTRY(entry.get()),
                       webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry.get()), TRUE);
    gtk_container_add(GTK_CONTAINER(area), entry.get());
    gtk_widget_show(entry.get());
  }
  GObjectRef<GtkWidget> stop;
  if (offerToStop) {
    stop = GObjectRef<GtkWidget>::Adopt(
        gtk_check_button_new_with_mnemonic(Tr("_Don't let this page show more notices").c_str()));
    gtk_container_add(GTK_CONTAINER(area), stop.get());
    gtk_widget_show(stop.get());
  }
  gtk_dialog_set_default_response(GTK_DIALOG(box.get()), GTK_RESPONSE_OK);
  // Enter closes the notice: the focus starts on the default button (or the prompt's text, which
  // passes Enter to it), never on the check box, which Enter would tick.
  gtk_widget_grab_focus(
      entry ? entry.get()
            : gtk_dialog_get_widget_for_response(GTK_DIALOG(box.get()), GTK_RESPONSE_OK));
  gint response;
  {
    ModalLoopScope modal;
    response = gtk_dialog_run(GTK_DIALOG(box.get()));
  }
  const bool accepted = response == GTK_RESPONSE_OK;
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
  } else if (entry && accepted) {
    webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(entry.get())));
  }
  const bool stopped = stop && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(stop.get()));
  gtk_widget_destroy(box.get());
  return stopped;
}

}  // namespace platform::gtk
