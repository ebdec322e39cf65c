#include "platform/gtk/Storage.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/gtk/GObjectRef.h"

namespace platform::gtk {

namespace {

// Where ibus's client library can look without making or changing a directory: its start
// makes the address file's directory and sets it to mode 0700 when it is not.
bool PrivateDirectoryOfOurs(const char* path) {
  GStatBuf info;
  return path && g_path_is_absolute(path) && g_stat(path, &info) == 0 &&
         info.st_mode == (S_IFDIR | S_IRWXU) && info.st_uid == getuid();
}

// The GTK input-method module of ibus starts its client library at the first text field,
// which makes ~/.config/ibus/bus to look for the file in which a daemon publishes its
// address. A running daemon has made that directory already; without it, only IBUS_ADDRESS
// can name one, so the library is sent to look in a directory that exists instead.
void KeepInputMethodsFromMakingDirectories() {
  if (g_getenv("IBUS_ADDRESS_FILE")) return;
  gchar* published = g_build_filename(g_get_user_config_dir(), "ibus", "bus", nullptr);
  const bool daemonPublishes = g_file_test(published, G_FILE_TEST_IS_DIR);
  g_free(published);
  if (daemonPublishes) return;
  for (const char* folder : {g_getenv("XDG_RUNTIME_DIR"), g_get_home_dir()}) {
    if (!PrivateDirectoryOfOurs(folder)) continue;
    // The library watches and reads this name; nothing writes it.
    gchar* file = g_build_filename(folder, ".ibus-address", nullptr);
    g_setenv("IBUS_ADDRESS_FILE", file, TRUE);
    g_free(file);
    return;
  }
}

// Outside a session (no XDG_RUNTIME_DIR), GLib answers a question for the runtime directory
// with the cache directory, and makes it. The proxy library of Debian 13 (libproxy 0.5) asks
// at the engine's first connection, in its network process, to look there for a sandbox's
// file. A cache directory that does not exist holds nothing to read, so it is sent where
// nothing can be made.
void KeepTheRuntimeQuestionFromMakingTheCache() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return;
  const char* set = g_getenv("XDG_CACHE_HOME");
  const GMemory<gchar> cache(set && *set ? g_strdup(set)
                                         : g_build_filename(g_get_home_dir(), ".cache", nullptr));
  if (!g_file_test(cache.get(), G_FILE_TEST_IS_DIR)) {
    g_setenv("XDG_CACHE_HOME", "/dev/null/cache", TRUE);
  }
}

}  // namespace

void KeepLibrariesOffTheDisk() {
  // Mesa's shader cache, written by the program's own process under XDG_CACHE_HOME, or under
  // the account's home from the password database (not HOME) when that is unset.
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  g_setenv("MESA_GLSL_CACHE_DISABLE", "true", TRUE);
  // GStreamer's plugin registry, written when the engine first asks which media types it can
  // play. A registry that can be neither read nor written (nothing can be made under a file)
  // costs a scan of the plugins each time and leaves nothing behind.
  g_setenv("GST_REGISTRY_1_0", "/dev/null/gstreamer-registry.bin", TRUE);
  g_setenv("GST_REGISTRY_UPDATE", "no", TRUE);
  // The desktop settings store keeps a change-flag file in the runtime directory (or under
  // the home directory without one). The libraries read their defaults from memory instead,
  // which means a proxy set only in the desktop's settings is not followed.
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  // Outside a desktop session there is no bus to join. The accessibility and settings
  // libraries would start one of their own, which outlives the program and leaves files in
  // the home directory.
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
  }
  KeepInputMethodsFromMakingDirectories();
  KeepTheRuntimeQuestionFromMakingTheCache();
}

}  // namespace platform::gtk
