// A bare WebKitGTK window around one page, nothing of the program in it: to tell the engine's
// own memory growth and cost from the program's. Build and drive it as bench/README.md says.
//
//   bare_webview [--vouch] [--lean] [--click ID] [--maximize] URL
//
// --vouch turns on the engine's check of window requests against the key and mouse events it
// passed to the page, the setting under which a page's window request lets the engine drop its
// records of those events.
// --lean takes the engine settings the program takes (no hardware acceleration, an ephemeral
// context with the document viewer cache model), so that the window is the engine's floor for
// the program rather than for the engine's defaults.
// --click ID clicks the page's element ID on each Enter, from a script of the window's own
// that runs before the page's handlers: a donation without anything of the program's key path.
// --maximize fills the screen, as the program's window does.
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static void vouch_for_window_requests(WebKitSettings* settings) {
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

static void click_on_enter(WebKitUserContentManager* manager, const char* id) {
  // Captured on the window, so it runs before any handler of the page, as a donation does.
  gchar* source = g_strdup_printf(
      "window.addEventListener('keydown', function (e) {"
      "  if (e.key !== 'Enter' || !e.isTrusted) return;"
      "  var b = document.getElementById('%s');"
      "  if (b) b.click();"
      "}, true);",
      id);
  WebKitUserScript* script = webkit_user_script_new(
      source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      NULL, NULL);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_free(source);
}

// The caption follows the page's title, which is how the bench sees the page loaded.
static void on_title(WebKitWebView* view, GParamSpec* property, GtkWindow* window) {
  (void)property;
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(window, title ? title : "");
}

static int usage(void) {
  g_printerr("usage: bare_webview [--vouch] [--lean] [--click ID] [--maximize] URL\n");
  return 2;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gboolean vouch = FALSE, lean = FALSE, maximize = FALSE;
  const char* click = NULL;
  int i = 1;
  for (; i < argc - 1; i++) {
    if (strcmp(argv[i], "--vouch") == 0) {
      vouch = TRUE;
    } else if (strcmp(argv[i], "--lean") == 0) {
      lean = TRUE;
    } else if (strcmp(argv[i], "--maximize") == 0) {
      maximize = TRUE;
    } else if (strcmp(argv[i], "--click") == 0 && i + 2 < argc) {
      click = argv[++i];
      // The id goes into a script: only a plain one.
      if (strspn(click, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") !=
          strlen(click)) {
        return usage();
      }
    } else {
      return usage();
    }
  }
  if (i != argc - 1 || argv[i][0] == '-') return usage();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  if (maximize) gtk_window_maximize(GTK_WINDOW(window));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitSettings* settings = webkit_settings_new();
  if (vouch) vouch_for_window_requests(settings);
  WebKitWebContext* context = NULL;
  if (lean) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  if (click) click_on_enter(manager, click);
  GtkWidget* view = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "settings", settings, "user-content-manager", manager,
      context ? "web-context" : NULL, context, NULL));
  g_object_unref(settings);
  g_object_unref(manager);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window);
  gtk_container_add(GTK_CONTAINER(window), view);
  // No handler for "create": the engine refuses every window the page asks for.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[argc - 1]);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  if (context) g_object_unref(context);
  return 0;
}
