#include "platform/gtk/Storage.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "platform/gtk/GObjectRef.h"

namespace platform::gtk {

namespace {

// Where nothing can be made: no directory can be made under a file.
constexpr const char* kNowhere = "/dev/null/cache";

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
    g_setenv("XDG_CACHE_HOME", kNowhere, TRUE);
  }
}

const char* LogField(const GLogField* fields, gsize count, const char* key) {
  for (gsize i = 0; i < count; ++i) {
    // Text fields end with a nul when their length is -1, as GLib's own are.
    if (g_strcmp0(fields[i].key, key) == 0 && fields[i].length < 0) {
      return static_cast<const char*>(fields[i].value);
    }
  }
  return nullptr;
}

GLogWriterOutput WriteLog(GLogLevelFlags level, const GLogField* fields, gsize count,
                          gpointer data) {
  if ((level & G_LOG_LEVEL_WARNING) &&
      g_strcmp0(LogField(fields, count, "GLIB_DOMAIN"), "Gtk") == 0 &&
      IsNowhereWarning(LogField(fields, count, "MESSAGE"))) {
    return G_LOG_WRITER_HANDLED;
  }
  return g_log_writer_default(level, fields, count, data);
}

// GTK's own input method keeps a copy of the compose table it reads (the locale's for a
// Brazilian, Greek or Finnish desktop, the user's ~/.XCompose for anyone) under the cache
// directory, ~/.cache/gtk-3.0/compose, and makes that directory when it is missing. GLib
// reads the cache directory once, at the first question: this process asks it while the
// variable says nowhere, and puts the variable back, so the engine's processes and the
// libraries that read it themselves (fontconfig) see what they saw before. The table is then
// read each time, as it is the first time.
void KeepTheComposeTableOffTheDisk() {
  const char* set = g_getenv("XDG_CACHE_HOME");
  const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
  g_setenv("XDG_CACHE_HOME", kNowhere, TRUE);
  g_get_user_cache_dir();
  if (before) {
    g_setenv("XDG_CACHE_HOME", before->c_str(), TRUE);
  } else {
    g_unsetenv("XDG_CACHE_HOME");
  }
  // GTK says it could not make its directory there, which is the point. Its warnings come as
  // structured messages, which only the program's writer sees.
  g_log_set_writer_func(WriteLog, nullptr, nullptr);
}

}  // namespace

bool IsNowhereWarning(const char* message) {
  if (!message || !g_str_has_prefix(message, "Failed to mkdir ")) return false;
  const char* path = message + sizeof "Failed to mkdir " - 1;
  const std::size_t length = std::char_traits<char>::length(kNowhere);
  return g_str_has_prefix(path, kNowhere) && (path[length] == '\0' || path[length] == '/');
}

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
  KeepTheComposeTableOffTheDisk();
}

}  // namespace platform::gtk
