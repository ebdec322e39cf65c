// Short notices to the user in the status bar: what the program did on its own when the engine
// misbehaved (a download refused, a stuck page stopped, a page restarted).
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace platform::gtk {

// Shows one line in the status bar, in its free part after the panels. A notice stays until
// the next one replaces it or the user's next navigation clears it.
void ShowNotice(const std::string& utf8);
void ClearNotice();

// The status bar lends the label that shows the notices while it exists.
void SetNoticeLabel(GtkWidget* label);
// It lends its free part, where the notice and the controls of the keys not sent go, to the
// list of those keys (NotSentView) while it exists; null takes it back.
void SetStatusArea(GtkWidget* box);

}  // namespace platform::gtk
