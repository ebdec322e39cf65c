// The script that lives in every frame of every page, in a script world of its own that the
// page's scripts cannot see or call.
#pragma once

namespace platform::gtk {

inline constexpr const char* kPageWorld = "varquelo-donation";
// The message handler, registered for that world only, through which the page reports.
inline constexpr const char* kPageReports = "varquelo";

// Defines window.__varqueloDonation in that world, with:
//   run(id, steps)     performs the steps now;
//   expect(id, steps)  performs them when the next trusted Enter key-down (without Alt) reaches
//                      the page, before any listener of the page's own sees that key;
//   settle(id, steps)  performs them once the document is parsed and the first step's element
//                      is there (waiting at most until the page has loaded);
//   take()             performs the expected steps now (the Enter reached a frame of another
//                      origin, which cannot reach this document);
//   ping(id)           answers at once.
// A step is {name, index, call}: the index-th element, in document order, whose id or name is
// name, and the method to call on it. The first step that fails ends the list. An id other than
// 0 asks for a report once the steps are done.
//
// Reports, as objects with a "type": "hello" (a top document with this script is live),
// "parsed" (that document has been parsed), "enter" (an Enter reached a frame that could not
// hand it to the top document), "done" {id} (after the steps, once the tasks they queued have
// run, so that a navigation they started has been asked for before this report arrives),
// "pong" {id, unloading}.
//
// When the page replaces the access-key field that a step focused, the focus follows to its
// replacement, and whatever was typed into the old field since then is typed into the new one
// through the editor, with the input events typing makes.
//
// On each trusted Enter key-down the script asks for a window at kForgetKeysAddress, which makes
// the engine let go of its records of the key events passed to the page; the program refuses
// that window without a notice, so the request never reaches the page.
//
// The script adds nothing to the page's document: no node, frame, window, request or history
// entry. Its listeners and observers belong to its own world.
extern const char* const kPageScript;
inline constexpr const char* kForgetKeysAddress = "about:blank#varquelo-forget-keys";

}  // namespace platform::gtk
