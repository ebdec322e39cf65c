// The engine module's entry: the one symbol it exports.
#include "platform/gtk/Engine.h"
#include "platform/gtk/WebEngine.h"

extern "C" __attribute__((visibility("default"))) const platform::gtk::EngineModule*
varquelo_engine() {
  using namespace platform::gtk;
  static const EngineModule module{kEngineInterface, OpenWebEngine};
  return &module;
}
