// Loading the engine module, and the key path's calls into it.
#include <dlfcn.h>

#include "platform/gtk/Engine.h"
#include "platform/gtk/ProgramFiles.h"
#include "toolkit/Translate.h"
#include "toolkit/Types.h"

namespace platform::gtk::engine {
namespace {

const EngineModule* loaded = nullptr;

EventRoad& Road() {
  static EventRoad road;
  return road;
}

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
  module->setEventRoad(Road());
  loaded = module;
  return *loaded;
}

bool KeysWaiting() {
  return loaded && loaded->keysWaiting();
}

bool GateTakes(GdkEvent* event, bool inDialog) {
  return loaded && loaded->gateTakes(event, inDialog);
}

void BeginFilteredMessage(const GdkEvent* key, bool enter, std::uint32_t typedAt) {
  if (loaded) loaded->beginFilteredMessage(key, enter, typedAt);
}

void FinishFilteredMessage(bool keyDelivered) {
  if (loaded) loaded->finishFilteredMessage(keyDelivered);
}

void SetEventRoad(EventRoad road) {
  Road() = std::move(road);
  if (loaded) loaded->setEventRoad(Road());
}

}  // namespace platform::gtk::engine
