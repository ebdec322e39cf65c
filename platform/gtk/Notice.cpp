/*
 * Keeps one notice text for the whole program and shows it in the label lent to it. Text and label
 * may come in either order: ShowNotice stores the text even without a label, and SetNoticeLabel
 * shows what is stored.
 */
#include "platform/gtk/Notice.h"

namespace platform::gtk {
namespace {

struct NoticeState {
  std::string text;
  GtkWidget* label = nullptr;
};

NoticeState& State() {
  static NoticeState state;
  return state;
}

void Update() {
  NoticeState& state = State();
  if (!state.label) return;
  gtk_label_set_text(GTK_LABEL(state.label), state.text.c_str());
  gtk_widget_set_visible(state.label, !state.text.empty());
  // Its notification shows anew with each notice, which a screen reader announces.
  if (GtkWidget* notification = gtk_widget_get_parent(state.label)) {
    gtk_widget_hide(notification);
    gtk_widget_set_visible(notification, !state.text.empty());
  }
}

}  // namespace

void ShowNotice(const std::string& utf8) {
  State().text = utf8;
  Update();
}

void ClearNotice() {
  ShowNotice({});
}

void SetNoticeLabel(GtkWidget* label) {
  NoticeState& state = State();
  state.label = label;
  if (!label) return;
  g_signal_connect(label, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer) {
                     // Compared first, so that the end of a label already replaced does not drop
                     // its successor.
                     if (State().label == gone) State().label = nullptr;
                   }),
                   nullptr);
  Update();
}

}  // namespace platform::gtk
