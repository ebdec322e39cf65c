#include "platform/gtk/PagePrint.h"

#include <gtk/gtkunixprint.h>

#include <utility>

#include "platform/gtk/Notice.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

using toolkit::Tr;

namespace {

// What the engine does itself when it lays out the pages; the dialog offers the rest only for
// printers that can.
constexpr GtkPrintCapabilities kEngineCapabilities = static_cast<GtkPrintCapabilities>(
    GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
    GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_NUMBER_UP |
    GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT);

// GTK's accessibility asks a notebook's page for its tab while the page is being taken out,
// and complains on stderr, for each page of the dialog, whenever a screen reader listens. Those
// complaints alone are left out while the dialog goes.
void DestroyDialog(GtkWidget* dialog) {
  const guint quiet = g_log_set_handler(
      "Gtk", G_LOG_LEVEL_CRITICAL,
      +[](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        if (g_str_has_prefix(message, "gtk_notebook_get_tab_label:")) return;
        g_log_default_handler(domain, level, message, nullptr);
      },
      nullptr);
  gtk_widget_destroy(dialog);
  g_log_remove_handler("Gtk", quiet);
}

}  // namespace

PagePrint::PagePrint(WebKitPrintOperation* operation, GtkWindow* over, std::function<void()> ended)
    : operation_(GObjectRef<WebKitPrintOperation>::Ref(operation)), ended_(std::move(ended)) {
  GtkWidget* dialog = gtk_print_unix_dialog_new(Tr("Print").c_str(), over);
  dialog_ = GObjectRef<GtkWidget>::Ref(dialog);
  GtkPrintUnixDialog* print = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_embed_page_setup(print, TRUE);
  gtk_print_unix_dialog_set_manual_capabilities(print, kEngineCapabilities);
  if (GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation)) {
    gtk_print_unix_dialog_set_settings(print, settings);
  }
  if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation)) {
    gtk_print_unix_dialog_set_page_setup(print, setup);
  }
  // Not modal: a window manager would hold the main window under it too, and the donation page
  // must take the next scan while a receipt waits to be printed.
  if (over) {
    gtk_window_group_add_window(gtk_window_get_group(over), GTK_WINDOW(dialog));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), this);
  g_signal_connect(operation, "failed", G_CALLBACK(OnFailed), this);
  g_signal_connect(operation, "finished", G_CALLBACK(OnFinished), this);
  gtk_widget_show(dialog);
}

PagePrint::~PagePrint() {
  g_signal_handlers_disconnect_by_data(operation_.get(), this);
  if (dialog_) {
    g_signal_handlers_disconnect_by_data(dialog_.get(), this);
    DestroyDialog(dialog_.get());
  }
}

void PagePrint::OnResponse(GtkDialog* dialog, gint response, gpointer self) {
  auto* print = static_cast<PagePrint*>(self);
  if (response == GTK_RESPONSE_OK) {
    print->Print(dialog);
  } else {
    print->End();
  }
  // Cancelled, closed, or its choice taken: the dialog is done.
  g_signal_handlers_disconnect_by_data(dialog, self);
  const GObjectRef<GtkWidget> gone = std::move(print->dialog_);
  DestroyDialog(gone.get());
}

void PagePrint::Print(GtkDialog* dialog) {
  GtkPrintUnixDialog* chosen = GTK_PRINT_UNIX_DIALOG(dialog);
  auto settings = GObjectRef<GtkPrintSettings>::Steal(gtk_print_unix_dialog_get_settings(chosen));
  if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(chosen)) {
    gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
  }
  webkit_print_operation_set_print_settings(operation_.get(), settings.get());
  webkit_print_operation_set_page_setup(operation_.get(),
                                        gtk_print_unix_dialog_get_page_setup(chosen));
  // Ends with the operation's "finished", after a "failed" if it fails.
  webkit_print_operation_print(operation_.get());
}

void PagePrint::OnFailed(WebKitPrintOperation*, GError* error, gpointer) {
  const char* reason = error && error->message ? error->message : "";
  // Translators: {} is the printing system's reason.
  ShowNotice(Tr("The page could not be printed: {}", {reason}));
}

void PagePrint::OnFinished(WebKitPrintOperation*, gpointer self) {
  static_cast<PagePrint*>(self)->End();
}

void PagePrint::End() {
  if (ending_ || !ended_) return;
  // From the main loop: `ended` may end this, which must not happen inside its own signals.
  ending_ = GSourceId(g_idle_add(
      +[](gpointer self) -> gboolean {
        auto* print = static_cast<PagePrint*>(self);
        print->ending_.Forget();
        const std::function<void()> ended = std::exchange(print->ended_, nullptr);
        ended();
        return G_SOURCE_REMOVE;
      },
      this));
}

}  // namespace platform::gtk
