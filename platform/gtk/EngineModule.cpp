// Loading the engine module.
#include <dlfcn.h>

#include "platform/gtk/Engine.h"
#include "platform/gtk/ProgramFiles.h"
#include "toolkit/Translate.h"
#include "toolkit/Types.h"

namespace platform::gtk::engine {
namespace {

const EngineModule* loaded = nullptr;

}  // namespace

const EngineModule& Module() {
  if (loaded) return *loaded;
  const std::string file = EngineFile();
  // Loaded for good: the engine's types, threads and processes cannot be unloaded.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    const std::string reason = why ? why : file;
    // Translators: {} says why, in the system's words.
    throw toolkit::Exception(toolkit::Tr("The browser engine could not be loaded: {}", {reason}));
  }
  using Entry = const EngineModule* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kEngineEntry));
  const EngineModule* module = entry ? entry() : nullptr;
  if (!module || module->interface != kEngineInterface) {
    dlclose(handle);
    const auto text = toolkit::Tr(
        // Translators: {} is the engine module's file.
        "The browser engine {} belongs to another version of the program", {file});
    throw toolkit::Exception(text);
  }
  loaded = module;
  return *loaded;
}

}  // namespace platform::gtk::engine
