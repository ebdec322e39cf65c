// A bare WebKitGTK window around one page, nothing of the program in it: to tell the engine's
// own memory growth from the program's. Build and drive it as bench/README.md says.
//
//   bare_webview [--vouch] URL
//
// --vouch turns on the engine's check of window requests against the key and mouse events it
// passed to the page, the setting under which a page's window request lets the engine drop its
// records of those events.
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static void vouch_for_window_requests(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); i++) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (strcmp(webkit_feature_get_identifier(feature),
               "VerifyWindowOpenUserGestureFromUIProcess") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
  }
  webkit_feature_list_unref(features);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gboolean vouch = argc == 3 && strcmp(argv[1], "--vouch") == 0;
  if (argc != 2 && !vouch) {
    g_printerr("usage: bare_webview [--vouch] URL\n");
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GtkWidget* view = webkit_web_view_new();
  if (vouch) vouch_for_window_requests(WEBKIT_WEB_VIEW(view));
  gtk_container_add(GTK_CONTAINER(window), view);
  // No handler for "create": the engine refuses every window the page asks for.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[argc - 1]);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
