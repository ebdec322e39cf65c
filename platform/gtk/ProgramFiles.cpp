/*
 * Works out paths from the folder of the running executable, then points gettext and the icon
 * theme at the data folder found that way. Nothing is cached, so each call reads the link and
 * probes the disk again. A missing data folder is not an error: the catalogue and icon steps just
 * leave out their own path.
 */
#include "platform/gtk/ProgramFiles.h"

#include <gtk/gtk.h>
#include <libintl.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <filesystem>

#include "toolkit/Settings.h"
#include "toolkit/Translate.h"

namespace platform::gtk {
namespace {

constexpr const char* kName = settings::files::kName;

std::string FromCatalogue(const std::string& english) {
  return dgettext(kName, english.c_str());
}

std::string PluralFromCatalogue(const std::string& singular, const std::string& plural,
                                unsigned long n) {
  // With no translation found, n == 1 gives the singular and any other n, 0 included, the plural.
  return dngettext(kName, singular.c_str(), plural.c_str(), n);
}

}  // namespace

std::string ProgramFile() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string takes its length from the return value.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return kName;
  return std::string(path, static_cast<std::size_t>(length));
}

namespace {

std::filesystem::path ProgramFolder() {
  return std::filesystem::path(ProgramFile()).parent_path();
}

}  // namespace

std::string DataFolder() {
  namespace fs = std::filesystem;
  const fs::path folder = ProgramFolder();
  std::error_code error;
  for (const fs::path& candidate :
       {folder / settings::files::kDataBesideProgram, folder / VARQUELO_DATA_FROM_PROGRAM}) {
    // The first existing folder wins; with the error argument a missing one gives false instead of
    // throwing.
    if (fs::is_directory(candidate, error)) return fs::weakly_canonical(candidate, error).string();
  }
  return {};
}

std::string EngineFile() {
  namespace fs = std::filesystem;
  const fs::path folder = ProgramFolder();
  const fs::path built = folder / VARQUELO_ENGINE_FILE;
  std::error_code error;
  if (fs::is_regular_file(built, error)) return built.string();
  // Returned without a check that it exists. Normalising only edits the text: bin/../lib becomes
  // lib.
  return (folder / VARQUELO_ENGINE_FROM_PROGRAM / VARQUELO_ENGINE_FILE).lexically_normal().string();
}

void UseCatalogue() {
  // GTK sets the locale again when it starts; the catalogue needs it now.
  std::setlocale(LC_ALL, "");
  const std::string data = DataFolder();
  if (!data.empty()) bindtextdomain(kName, (data + "/locale").c_str());
  // GTK takes UTF-8 only, while gettext would otherwise convert messages to the locale's character
  // set.
  bind_textdomain_codeset(kName, "UTF-8");
  toolkit::SetTranslator(FromCatalogue);
  toolkit::SetPluralTranslator(PluralFromCatalogue);
}

void UseProgramIcon() {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  const std::string data = DataFolder();
  // The installed theme folders come first; this finds the icon of an unregistered tree.
  if (!data.empty()) gtk_icon_theme_append_search_path(theme, (data + "/icons").c_str());
  if (gtk_icon_theme_has_icon(theme, kName)) gtk_window_set_default_icon_name(kName);
}

}  // namespace platform::gtk
