// The page script (PageScript.js) and the wire to it: the calls the program makes of it and the
// reports it posts, as the page protocol's table (platform/PageProtocol.json) names them.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PageProtocol.h"
#include "toolkit/ClickReaction.h"
#include "toolkit/KeyPath.h"

namespace platform::gtk {

namespace protocol = platform::page_protocol;

// The script world of the page script, which the page's scripts cannot see or call.
inline constexpr const char* kPageWorld = protocol::kWorld;
// The window the script asks for on each trusted Enter key-down, which makes the engine let go
// of its records of the key events passed to the page; the program refuses it without a word.
inline constexpr const char* kForgetKeysAddress = protocol::kForgetKeysAddress;

// The script's text, its timers filled from the settings table.
extern const char* const kPageScript;

// The page script in every frame of the pages of views with this manager, at document start,
// and the handler of its reports ("script-message-received::" + protocol::kReportHandler).
void PreparePageScript(WebKitUserContentManager* manager);

// What a call may carry; each call sends the fields the table gives it.
struct PageCall {
  std::uint64_t id = 0;
  std::vector<toolkit::ElementStep> steps = {};
  // A scan is digits only.
  std::string scan = {};
  bool late = false;
  // expect: the page is one the operator opened, and what was typed since the last donation.
  bool own = false;
  std::u16string typed = {};
};

// The call's message as the script reads it: a JSON object of the call's fields.
std::string CallMessage(protocol::Call call, const PageCall& fields);
// The top document's page script `call` in its world; what it answers comes as a report.
void CallPageScript(WebKitWebView* view, protocol::Call call, const PageCall& fields = {});
// A script run in the page script's world that makes the call.
std::string CallSource(protocol::Call call, const PageCall& fields);

struct PageReport {
  protocol::Report type;
  std::uint64_t id = 0;
  // done: what the key path is told of the action's steps.
  toolkit::ActionOutcome outcome = {};
  // confirmAnswered.
  bool unloading = false;
};

// A report the page script posted; none for a message of another shape.
std::optional<PageReport> ReadPageReport(JSCValue* message);

}  // namespace platform::gtk
