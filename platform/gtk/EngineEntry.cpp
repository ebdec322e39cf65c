// The engine module's entry: the one symbol it exports.
#include "platform/gtk/Engine.h"
#include "platform/gtk/WebView.h"

extern "C" __attribute__((visibility("default"))) const platform::gtk::EngineModule*
varquelo_engine() {
  using namespace platform::gtk;
  static const EngineModule module{kEngineInterface, OpenWebView};
  return &module;
}
