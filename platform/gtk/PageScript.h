// The script that lives in every frame of every page, in a script world of its own that the
// page's scripts cannot see.
#pragma once

namespace platform::gtk {

inline constexpr const char* kPageWorld = "varquelo-donation";

// Defines window.__varqueloDonation in that world with:
//   run(steps)     performs the steps now;
//   expect(steps)  performs them when the next trusted Enter key-down (without Alt) reaches
//                  the page, before any listener of the page's own sees that key.
// A step is {name, index, call}: the index-th element, in document order, whose id or name is
// name, and the method to call on it. The first step that fails ends the list.
extern const char* const kPageScript;

}  // namespace platform::gtk
