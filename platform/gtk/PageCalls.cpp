/*
 * Turns calls to the page script into asynchronous JavaScript, and its posted messages back into
 * PageReport values. CallPage writes the steps as JSON text and passes them beside the function
 * name, id and scan as arguments, so a name from the document chain is data for JSON.parse and not
 * part of the source. The call itself returns nothing here: an answer arrives later as a message,
 * which ReadReport reads through the three property helpers, and these fall back to an empty, zero
 * or false value when a property is missing.
 */
#include "platform/gtk/PageCalls.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/PageScript.h"
#include "toolkit/Types.h"

namespace platform::gtk {
namespace {

// JSON string literal; everything outside printable ASCII is escaped.
std::string JsonString(std::u16string_view text) {
  std::string out = "\"";
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>') {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  return out + "\"";
}

std::string JsonSteps(const std::vector<PageStep>& steps) {
  std::string out = "[";
  for (const PageStep& step : steps) {
    // Longer than the opening bracket means that a step is already written, so no comma goes
    // before the first one.
    if (out.size() > 1) out += ",";
    out += "{\"name\":" + JsonString(step.name) + ",\"index\":" + std::to_string(step.index) +
           ",\"call\":" + JsonString(step.member) + "}";
  }
  return out + "]";
}

std::string StringProperty(JSCValue* object, const char* name) {
  auto value = GObjectRef<JSCValue>::Steal(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  GMemory<char> text(jsc_value_to_string(value.get()));
  return text.get() ? text.get() : "";
}

double NumberProperty(JSCValue* object, const char* name) {
  auto value = GObjectRef<JSCValue>::Steal(jsc_value_object_get_property(object, name));
  return value && jsc_value_is_number(value.get()) ? jsc_value_to_double(value.get()) : 0;
}

bool BooleanProperty(JSCValue* object, const char* name) {
  auto value = GObjectRef<JSCValue>::Steal(jsc_value_object_get_property(object, name));
  return value && jsc_value_to_boolean(value.get());
}

}  // namespace

void CallPage(WebKitWebView* view, const char* function, std::uint64_t id,
              const std::vector<PageStep>& steps, const std::string& scan) {
  if (!view) return;
  // The source is the same on every call and only the arguments change: the engine caches the
  // compiled form of each distinct source it runs, and a source per key filled that cache with
  // scripts that never run again.
  static const char kBody[] =
      "const api = window.__varqueloDonation;"
      "if (api) api[call](id, JSON.parse(steps), scan);";
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "call", g_variant_new_string(function));
  // JavaScript numbers are doubles, so an id returns in its report unchanged up to 2 to the 53rd.
  g_variant_builder_add(&arguments, "{sv}", "id", g_variant_new_double(static_cast<double>(id)));
  g_variant_builder_add(&arguments, "{sv}", "steps",
                        g_variant_new_string(JsonSteps(steps).c_str()));
  g_variant_builder_add(&arguments, "{sv}", "scan", g_variant_new_string(scan.c_str()));
  // The engine only borrows the arguments.
  const std::unique_ptr<GVariant, decltype(&g_variant_unref)> owned(
      g_variant_ref_sink(g_variant_builder_end(&arguments)), g_variant_unref);
  webkit_web_view_call_async_javascript_function(view, kBody, -1, owned.get(), kPageWorld, nullptr,
                                                 nullptr, nullptr, nullptr);
}

std::optional<PageReport> ReadReport(WebKitJavascriptResult* result) {
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!message || !jsc_value_is_object(message)) return std::nullopt;
  PageReport report;
  report.type = StringProperty(message, "type");
  // The maximum turns a negative number, and NaN too, into 0 before the cast: converting -1.0 to
  // an unsigned type is undefined.
  report.id = static_cast<std::uint64_t>(std::max(0.0, NumberProperty(message, "id")));
  report.unloading = BooleanProperty(message, "unloading");
  // The page names what went wrong, so a message without these fields, such as an "enter", reads
  // as clicked and focused.
  report.clicked = !BooleanProperty(message, "missedClick");
  report.focused = !BooleanProperty(message, "lostFocus");
  report.refused = BooleanProperty(message, "refused");
  report.setAside = BooleanProperty(message, "setAside");
  return report;
}

}  // namespace platform::gtk
