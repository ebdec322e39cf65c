// The wire to the page script, which runs in a script world of its own in every frame: calls
// sent into that world, and its reports read back.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/KeyPath.h"

namespace platform::gtk {

// One link of the document chain for the page script to run: the element `name` (its
// `index`-th of that name) and the member it calls.
using PageStep = toolkit::ElementStep;

// Calls `function` of the page script in the view's top document with an id, steps and the
// access key a scanner typed, if any; the answer, if any, comes back as a report.
void CallPage(WebKitWebView* view, const char* function, std::uint64_t id,
              const std::vector<PageStep>& steps, const std::string& scan = {});

struct PageReport {
  std::string type;
  std::uint64_t id = 0;
  // The page knows it is being left.
  bool unloading = false;
  // Of a "done": the click found its element; the element the focus step focused has the
  // focus now.
  bool clicked = true;
  bool focused = true;
  // The page's own validation stopped the click from sending the key.
  bool refused = false;
  // The page set the scan the Enter ended aside.
  bool setAside = false;
};

// A report the page script posted; none for a message of another shape.
std::optional<PageReport> ReadReport(WebKitJavascriptResult* result);

}  // namespace platform::gtk
