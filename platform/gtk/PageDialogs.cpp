/*
 * Builds the dialogs a page or its site can call for, and keeps one of them on screen until it is
 * answered. The New... functions only assemble a dialog and hand back plain pointers to its
 * widgets; none of them shows it. OpenDialog takes such a dialog, shows it and turns a button, a
 * close or the loss of the parent window into one call of `answered`. Those widget pointers are
 * good to read inside that call, as the dialog is destroyed right after it.
 */
#include "platform/gtk/PageDialogs.h"

#include <string>
#include <utility>

#include "toolkit/Application.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

using toolkit::Tr;

// Shows the dialog last, with the handlers connected and the modal scope open. The reference held
// in `dialog_` keeps the widget valid even if its window destroys it first.
OpenDialog::OpenDialog(GtkWidget* dialog, Answered answered)
    : dialog_(GObjectRef<GtkWidget>::Ref(dialog)), answered_(std::move(answered)) {
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), this);
  g_signal_connect(dialog, "destroy", G_CALLBACK(OnDestroy), this);
  // The dialog's own handler answers the close as GTK_RESPONSE_DELETE_EVENT; the dialog goes
  // once that answer is taken, not before.
  g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
  modal_.emplace();
  gtk_widget_show(dialog);
}

// Ends a dialog still waiting, without calling `answered`. The handlers go first, since the
// destroy below would otherwise come back through OnDestroy as an answer. After Answer has taken
// `dialog_` there is nothing left to do here.
OpenDialog::~OpenDialog() {
  if (!dialog_) return;
  g_signal_handlers_disconnect_by_data(dialog_.get(), this);
  modal_.reset();
  gtk_widget_destroy(dialog_.get());
}

void OpenDialog::OnResponse(GtkDialog*, gint response, gpointer self) {
  static_cast<OpenDialog*>(self)->Answer(response);
}

void OpenDialog::OnDestroy(GtkWidget*, gpointer self) {
  // Closed with its window.
  static_cast<OpenDialog*>(self)->Answer(GTK_RESPONSE_NONE);
}

// The one way out for both signals. With OK pressed: the members are emptied, the handlers come
// off, the modal scope ends, `answered` gets GTK_RESPONSE_OK and reads the widgets, then the
// dialog is destroyed. Since the handlers are off by then, that destroy brings no second answer.
void OpenDialog::Answer(int response) {
  // Everything the answer needs is taken from this first: `answered` may end it.
  const GObjectRef<GtkWidget> dialog = std::move(dialog_);
  // The callback runs from a local, so it outlives this object if it ends it. Past the call only
  // locals may be used.
  const Answered answered = std::exchange(answered_, nullptr);
  g_signal_handlers_disconnect_by_data(dialog.get(), this);
  // As after a dialog's own loop: the keyboard is given back while the dialog is still up.
  modal_.reset();
  if (answered) answered(response);
  gtk_widget_destroy(dialog.get());
}

// An alert gets OK alone; confirm, prompt and the leave-page question get OK and Cancel. `entry`
// stays null except for a prompt, and `stop` unless the offer is made, so the caller must test
// them before reading.
NoticeParts NewNoticeDialog(WebKitWebView* view, WebKitScriptDialog* dialog, bool offerToStop) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  // A view outside any window is its own toplevel, which is no GtkWindow; the dialog then has no
  // parent.
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  NoticeParts parts;
  // The page's text goes in through "%s", so a percent sign in it is shown as it stands and not
  // read as a format.
  parts.dialog = gtk_message_dialog_new(
      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
      webkit_script_dialog_get_message(dialog));
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(parts.dialog));
  const char* uri = webkit_web_view_get_uri(view);
  gtk_window_set_title(GTK_WINDOW(parts.dialog), uri ? uri : "");
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    parts.entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(parts.entry),
                       webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(parts.entry), TRUE);
    gtk_container_add(GTK_CONTAINER(area), parts.entry);
    // Shown here one by one, because gtk_widget_show on the dialog does not show children added to
    // it.
    gtk_widget_show(parts.entry);
  }
  if (offerToStop) {
    parts.stop =
        gtk_check_button_new_with_mnemonic(Tr("_Don't let this page show more notices").c_str());
    gtk_container_add(GTK_CONTAINER(area), parts.stop);
    gtk_widget_show(parts.stop);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(parts.dialog), GTK_RESPONSE_OK);
  // Enter closes the notice: the focus starts on the default button (or the prompt's text, which
  // passes Enter to it), never on the check box, which Enter would tick.
  gtk_widget_grab_focus(
      parts.entry ? parts.entry
                  : gtk_dialog_get_widget_for_response(GTK_DIALOG(parts.dialog), GTK_RESPONSE_OK));
  return parts;
}

SignInParts NewSignInDialog(WebKitWebView* view, WebKitAuthenticationRequest* request) {
  std::string site = webkit_authentication_request_get_host(request);
  const guint port = webkit_authentication_request_get_port(request);
  // The port is named only when it tells something: 8443 is added after the host with a colon,
  // while 0, 80 and 443 leave the host alone.
  if (port != 0 && port != 80 && port != 443) site += ":" + std::to_string(port);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  SignInParts parts;
  parts.dialog = gtk_message_dialog_new(
      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
      (webkit_authentication_request_is_for_proxy(request)
           ? Tr("The proxy {} asks for a user name and password.", {site})
           : Tr("The site {} asks for a user name and password.", {site}))
          .c_str());
  const char* realm = webkit_authentication_request_get_realm(request);
  // A realm that is null or empty adds no second text.
  if (realm && *realm) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(parts.dialog), "%s",
                                             Tr("The site says: {}", {realm}).c_str());
  }
  gtk_window_set_title(GTK_WINDOW(parts.dialog), site.c_str());
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(parts.dialog));
  if (webkit_authentication_request_is_retry(request)) {
    GtkWidget* refused =
        gtk_label_new(Tr("The site did not accept that user name and password.").c_str());
    gtk_container_add(GTK_CONTAINER(area), refused);
    gtk_widget_show(refused);
  }
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  parts.user = gtk_entry_new();
  parts.password = gtk_entry_new();
  // The password is never shown, and no input method or spell checker gets it.
  gtk_entry_set_visibility(GTK_ENTRY(parts.password), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(parts.password), GTK_INPUT_PURPOSE_PASSWORD);
  // Enter in either field presses the default button, set below to sign in.
  gtk_entry_set_activates_default(GTK_ENTRY(parts.user), TRUE);
  gtk_entry_set_activates_default(GTK_ENTRY(parts.password), TRUE);
  int row = 0;
  // Row 0 is the user name, row 1 the password. Tying each label to its entry makes the underlined
  // letter move the focus there.
  for (const auto& [text, entry] :
       {std::pair{Tr("_User name:"), parts.user}, std::pair{Tr("_Password:"), parts.password}}) {
    GtkWidget* label = gtk_label_new_with_mnemonic(text.c_str());
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
    gtk_widget_set_halign(label, GTK_ALIGN_END);
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), entry, 1, row, 1, 1);
    ++row;
  }
  gtk_container_add(GTK_CONTAINER(area), grid);
  gtk_widget_show_all(grid);
  gtk_dialog_add_buttons(GTK_DIALOG(parts.dialog), Tr("_Cancel").c_str(), GTK_RESPONSE_CANCEL,
                         Tr("_Sign in").c_str(), GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(parts.dialog), GTK_RESPONSE_OK);
  gtk_widget_grab_focus(parts.user);
  return parts;
}

GtkWidget* NewResendQuestion(WebKitWebView* view) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* box = gtk_message_dialog_new(
      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
      Tr("This page is the answer to a form that was sent. Opening it again sends the form "
         "again, and the portal may receive the same donation twice.")
          .c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s",
                                           Tr("Send the form again?").c_str());
  if (toolkit::Application) {
    gtk_window_set_title(GTK_WINDOW(box),
                         toolkit::UnicodeToUtf8(toolkit::Application->Title()).c_str());
  }
  // Sending has a response of its own, so Cancel, the close button and a destroyed window all
  // differ from GTK_RESPONSE_ACCEPT and count as no.
  gtk_dialog_add_buttons(GTK_DIALOG(box), Tr("_Don't send").c_str(), GTK_RESPONSE_CANCEL,
                         Tr("_Send again").c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  return box;
}

}  // namespace platform::gtk
