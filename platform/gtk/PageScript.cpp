/*
 * Both directions of the wire between the program and the page script. Going in, the script's
 * template gets its timer values, is injected through a content manager, and each later call is
 * packed as JSON holding the fields the protocol table lists for it. Coming back, a posted
 * JavaScript object is read property by property into a PageReport. Injection, calls and the
 * report handler must all use kPageWorld, since that is where the script puts its API object.
 */
#include "platform/gtk/PageScript.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "PageScriptText.h"
#include "platform/gtk/GObjectRef.h"
#include "toolkit/Settings.h"

namespace platform::gtk {

using toolkit::ElementStep;

namespace {

// Each {{NAME}} of the script takes its value from the settings table.
std::string Filled() {
  namespace timers = settings::page_script;
  const std::pair<const char*, unsigned> values[] = {
      {"{{KEY_STAYS_MS}}", timers::kKeyStaysMs},
      {"{{KEY_STAYS_CHECK_MS}}", timers::kKeyStaysCheckMs},
      {"{{FIELD_WAIT_MS}}", timers::kFieldWaitMs},
      {"{{FIELD_WAIT_CHECK_MS}}", timers::kFieldWaitCheckMs},
      {"{{OWN_FOCUS_LATEST_MS}}", timers::kOwnFocusLatestMs},
      {"{{RECHECK_LATER_MS}}", timers::kRecheckLaterMs},
  };
  // The template stays untouched; the values go into this copy.
  std::string script = kPageScriptTemplate;
  for (const auto& [name, value] : values) {
    const std::string text = std::to_string(value);
    // The search resumes where the value was just written. Digits cannot form a placeholder, so
    // the loop ends. The closing braces are part of each name, so a shorter name cannot match
    // inside a longer one.
    for (auto at = script.find(name); at != std::string::npos; at = script.find(name, at)) {
      script.replace(at, std::char_traits<char>::length(name), text);
    }
  }
  return script;
}

// Filled once, on first use; the reference and its c_str() stay valid because the string is never
// changed afterwards.
const std::string& Script() {
  static const std::string script = Filled();
  return script;
}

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

// Widens byte by byte, so it suits ASCII only: protocol names and the digits of a scan.
std::string JsonName(std::string_view name) {
  return JsonString(std::u16string(name.begin(), name.end()));
}

std::string JsonSteps(const std::vector<ElementStep>& steps) {
  namespace step = protocol::step;
  std::string out = "[";
  for (const ElementStep& element : steps) {
    // Longer than the opening bracket means an element is already in, so no comma leads the list.
    if (out.size() > 1) out += ",";
    out += "{" + JsonName(step::kName) + ":" + JsonString(element.name) + "," +
           JsonName(step::kIndex) + ":" + std::to_string(element.index) + "," +
           JsonName(step::kCall) + ":" + JsonString(element.member) + "}";
  }
  return out + "]";
}

// Values come back as finished JSON: the id and the flags bare, the texts quoted. A field added to
// the table needs a branch here, or the calls that carry it throw.
std::string FieldValue(std::string_view field, const PageCall& fields) {
  namespace names = protocol::field;
  if (field == names::kId) return std::to_string(fields.id);
  if (field == names::kSteps) return JsonSteps(fields.steps);
  if (field == names::kScan) return JsonName(fields.scan);
  if (field == names::kLate) return fields.late ? "true" : "false";
  if (field == names::kOwn) return fields.own ? "true" : "false";
  if (field == names::kTyped) return JsonString(fields.typed);
  throw toolkit::Exception("page protocol: a call's field " + std::string(field) +
                           " has no value on the program's side");
}

std::string StringProperty(JSCValue* object, const char* name) {
  auto value = GObjectRef<JSCValue>::Steal(jsc_value_object_get_property(object, name));
  // A missing property arrives as undefined, which is no string, and reads as empty.
  if (!value || !jsc_value_is_string(value.get())) return {};
  GMemory<char> text(jsc_value_to_string(value.get()));
  return text.get() ? text.get() : "";
}

double NumberProperty(JSCValue* object, const char* name) {
  auto value = GObjectRef<JSCValue>::Steal(jsc_value_object_get_property(object, name));
  return value && jsc_value_is_number(value.get()) ? jsc_value_to_double(value.get()) : 0;
}

// Follows JavaScript truthiness, so a missing property is false.
bool BooleanProperty(JSCValue* object, const char* name) {
  auto value = GObjectRef<JSCValue>::Steal(jsc_value_object_get_property(object, name));
  return value && jsc_value_to_boolean(value.get());
}

}  // namespace

// Set during static initialization: code in another source file that runs at that stage may still
// find it null.
const char* const kPageScript = Script().c_str();

void PreparePageScript(WebKitUserContentManager* manager) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kPageScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageWorld, nullptr, nullptr);
  // The manager takes its own reference, so ours is dropped next.
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_in_world(
      manager, protocol::kReportHandler, kPageWorld);
}

std::string CallMessage(protocol::Call call, const PageCall& fields) {
  std::string out = "{";
  for (const std::string_view field : protocol::Of(call).fields) {
    if (out.size() > 1) out += ",";
    out += JsonName(field) + ":" + FieldValue(field, fields);
  }
  return out + "}";
}

// The message stands in the source as an object literal, so the text differs with each call's
// values. Where the script is absent, the call does nothing.
std::string CallSource(protocol::Call call, const PageCall& fields) {
  return "(function (script) { if (script) script[" + JsonName(protocol::Of(call).name) + "](" +
         CallMessage(call, fields) + "); })(window[" + JsonName(protocol::kApi) + "])";
}

void CallPageScript(WebKitWebView* view, protocol::Call call, const PageCall& fields) {
  // The source is the same on every call and only the argument changes: the engine caches the
  // compiled form of each distinct source it runs, and a source per key filled that cache with
  // scripts that never run again.
  static const std::string kBody = "const m = JSON.parse(message); const script = window[" +
                                   JsonName(protocol::kApi) +
                                   "]; if (script) script[m.call](m.fields);";
  // One argument: the engine serializes each argument in this process and reads it back in the
  // page's, and the call goes just before the Enter it belongs to.
  const std::string message = "{\"call\":" + JsonName(protocol::Of(call).name) +
                              ",\"fields\":" + CallMessage(call, fields) + "}";
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(message.c_str()));
  // The engine only borrows the arguments.
  const std::unique_ptr<GVariant, decltype(&g_variant_unref)> owned(
      g_variant_ref_sink(g_variant_builder_end(&arguments)), g_variant_unref);
  // With no callback, a result or an error of the call is dropped.
  webkit_web_view_call_async_javascript_function(view, kBody.c_str(), -1, owned.get(), kPageWorld,
                                                 nullptr, nullptr, nullptr, nullptr);
}

std::optional<PageReport> ReadPageReport(JSCValue* message) {
  if (!message || !jsc_value_is_object(message)) return std::nullopt;
  const auto type = protocol::ReportNamed(StringProperty(message, protocol::kType));
  if (!type) return std::nullopt;
  namespace field = protocol::field;
  PageReport report{.type = *type};
  // The order of the arguments matters: max returns its first when the comparison fails, so NaN
  // becomes 0 as a negative does. Converting either to an unsigned integer would be undefined.
  report.id = static_cast<std::uint64_t>(std::max(0.0, NumberProperty(message, field::kId)));
  if (*type == protocol::Report::Done) {
    // Filled by position. The first two flags are inverted: the message names what went wrong, so
    // an absent flag counts as a click that landed and a focus that was kept.
    report.outcome = {!BooleanProperty(message, field::kMissedClick),
                      !BooleanProperty(message, field::kLostFocus),
                      BooleanProperty(message, field::kRefused),
                      BooleanProperty(message, field::kSetAside)};
  } else if (*type == protocol::Report::ConfirmAnswered) {
    report.unloading = BooleanProperty(message, field::kUnloading);
  }
  return report;
}

}  // namespace platform::gtk
