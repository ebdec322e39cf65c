// The bracket around the application's filter for one message. What the filter asks of a page
// while it runs (the donation's click and focus) is held until the filter is done and then sent
// ahead of the key, with the Enter it belongs to; keys that reach a page are kept until its next
// Enter, for the page that replaces it should its process die.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

namespace platform::gtk {

class PageChannel;

// The filter is about to see one message: `key`, a key event (or null for any other), goes to
// the web view `page` (or null) once the filter lets it pass; `enter` when it is an Enter
// key-down, typed at `typedAt`.
void BeginFilteredMessage(const GdkEvent* key, GtkWidget* page, bool enter, std::uint32_t typedAt);
// The filter is done; `keyDelivered` when it let the key go on.
void FinishFilteredMessage(bool keyDelivered);

// The filter is running now: page steps wait for its end.
bool InsideFilter();

// The channels told when the filter is done.
void JoinBracket(PageChannel* channel);
void LeaveBracket(PageChannel* channel);

}  // namespace platform::gtk
