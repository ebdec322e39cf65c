#include "platform/gtk/NotSentView.h"

#include <gdk/gdkx.h>

#include <utility>

#include "platform/gtk/Browser.h"
#include "platform/gtk/Notice.h"
#include "toolkit/Settings.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

using toolkit::Tr;
using toolkit::UnicodeString;
using toolkit::UnicodeToUtf8;

namespace {

NotSentView* current = nullptr;
GtkWidget* lentArea = nullptr;

enum Response { kCopy = 1, kClear = 2, kSendAgain = 3 };

std::string Text(const UnicodeString& text) {
  return UnicodeToUtf8(text);
}

// A text of the status bar that is not a notice: assistive technology reads it as static text.
GtkWidget* StaticLabel() {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  atk_object_set_role(gtk_widget_get_accessible(label), ATK_ROLE_STATIC);
  return label;
}

void AddCss(GtkWidget* widget, const char* css, const char* klass) {
  auto provider = GObjectRef<GtkCssProvider>::Steal(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, klass);
}

// One key press or release as the keyboard makes it, into the loop's queue.
void PutKey(GdkWindow* window, GdkDevice* device, GdkEventType type, guint keyval, guint32 time,
            guint state = 0) {
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = FALSE;
  event->key.time = time;
  event->key.state = state;
  event->key.is_modifier = keyval == GDK_KEY_Shift_L;
  event->key.keyval = keyval;
  GdkKeymapKey* found = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)),
                                        keyval, &found, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(found[0].keycode);
    event->key.group = static_cast<guint8>(found[0].group);
  }
  g_free(found);
  const gunichar c = gdk_keyval_to_unicode(keyval);
  if (c != 0 && type == GDK_KEY_PRESS) {
    char utf8[8] = {};
    const int length = g_unichar_to_utf8(c, utf8);
    event->key.string = g_strndup(utf8, length);
    event->key.length = length;
  } else {
    event->key.string = g_strdup("");
  }
  if (device) gdk_event_set_device(event, device);
  gdk_event_put(event);
  gdk_event_free(event);
}

}  // namespace

void SetStatusArea(GtkWidget* box) {
  lentArea = box;
  if (current) current->UseStatusArea(box);
}

NotSentView::NotSentView(KeyPath& keys) : keys_(keys), self_(std::make_shared<NotSentView*>(this)) {
  list_.changed = [this] { Update(); };
  current = this;
  if (lentArea) UseStatusArea(lentArea);
}

NotSentView::~NotSentView() {
  *self_ = nullptr;
  if (current == this) current = nullptr;
  if (window_ && deleteHandler_) g_signal_handler_disconnect(window_, deleteHandler_);
}

void NotSentView::UseStatusArea(GtkWidget* box) {
  area_ = box;
  donations_ = open_ = waiting_ = loss_ = lossText_ = nullptr;
  poll_.Reset();
  if (box) Build();
}

void NotSentView::Build() {
  // Before the notices, which keep the rest of the bar.
  donations_ = StaticLabel();
  open_ = gtk_button_new_with_label("");
  gtk_widget_set_focus_on_click(open_, FALSE);
  g_signal_connect(open_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     static_cast<NotSentView*>(self)->OpenList();
                   }),
                   this);
  waiting_ = StaticLabel();

  // The key-loss notice: an icon, a colour, and a button that dismisses it. Assistive
  // technology hears it as a notification whenever it shows.
  loss_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  AddCss(loss_,
         ".varquelo-key-loss { background-color: #fbe3a1; border-radius: 2px; }\n"
         ".varquelo-key-loss label { color: #6b1d00; font-weight: bold; }\n",
         "varquelo-key-loss");
  atk_object_set_role(gtk_widget_get_accessible(loss_), ATK_ROLE_NOTIFICATION);
  gtk_box_pack_start(GTK_BOX(loss_),
                     gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_MENU), FALSE,
                     FALSE, 2);
  lossText_ = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(lossText_), 0);
  gtk_label_set_ellipsize(GTK_LABEL(lossText_), PANGO_ELLIPSIZE_END);
  gtk_label_set_single_line_mode(GTK_LABEL(lossText_), TRUE);
  gtk_box_pack_start(GTK_BOX(loss_), lossText_, TRUE, TRUE, 0);
  GtkWidget* dismiss = gtk_button_new_with_label("\u00d7");
  gtk_widget_set_focus_on_click(dismiss, FALSE);
  gtk_button_set_relief(GTK_BUTTON(dismiss), GTK_RELIEF_NONE);
  atk_object_set_name(gtk_widget_get_accessible(dismiss), Tr("Dismiss").c_str());
  gtk_widget_set_tooltip_text(dismiss, Tr("Dismiss").c_str());
  g_signal_connect(dismiss, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     static_cast<NotSentView*>(self)->DismissLoss();
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(loss_), dismiss, FALSE, FALSE, 0);
  gtk_widget_show_all(loss_);
  gtk_widget_set_no_show_all(loss_, TRUE);
  gtk_widget_hide(loss_);

  int position = 0;
  for (GtkWidget* widget : {donations_, open_, waiting_, loss_}) {
    gtk_widget_set_no_show_all(widget, TRUE);
    gtk_box_pack_start(GTK_BOX(area_), widget, widget == loss_, widget == loss_, 0);
    gtk_box_reorder_child(GTK_BOX(area_), widget, position++);
  }
  g_signal_connect(area_, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer self) {
                     auto* view = static_cast<NotSentView*>(self);
                     if (view->area_ == gone) view->UseStatusArea(nullptr);
                   }),
                   this);
  g_signal_connect(area_, "hierarchy-changed",
                   G_CALLBACK(+[](GtkWidget*, GtkWidget*, gpointer self) {
                     static_cast<NotSentView*>(self)->AttachToWindow();
                   }),
                   this);
  AttachToWindow();
  // The keys waiting for the page, read a few times a second rather than at every key.
  poll_ = GSourceId(g_timeout_add(
      settings::not_sent::kWaitingPollMs,
      +[](gpointer self) -> gboolean {
        auto* view = static_cast<NotSentView*>(self);
        if (view->keys_.gate().WaitingScans() != view->shownWaiting_) view->Update();
        return G_SOURCE_CONTINUE;
      },
      this));
  Update();
}

void NotSentView::AttachToWindow() {
  if (window_ || !area_) return;
  GtkWidget* toplevel = gtk_widget_get_toplevel(area_);
  if (!GTK_IS_WINDOW(toplevel)) return;
  window_ = GTK_WINDOW(toplevel);
  deleteHandler_ = g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* view = static_cast<NotSentView*>(self);
                     view->window_ = nullptr;
                     view->deleteHandler_ = 0;
                   }),
                   this);
}

void NotSentView::Update() {
  if (!area_) return;
  const std::uint64_t donations = list_.Donations();
  gtk_label_set_text(GTK_LABEL(donations_), Text(toolkit::DonationsText(donations)).c_str());
  gtk_widget_show(donations_);
  gtk_button_set_label(GTK_BUTTON(open_), Text(toolkit::NotSentButtonText(list_.Count())).c_str());
  gtk_widget_set_visible(open_, !list_.Empty());
  shownWaiting_ = keys_.gate().WaitingScans();
  if (shownWaiting_ > 0) {
    gtk_label_set_text(GTK_LABEL(waiting_), Text(toolkit::WaitingText(shownWaiting_)).c_str());
  }
  gtk_widget_set_visible(waiting_, shownWaiting_ > 0);
  if (rows_) FillRows(rows_);
}

void NotSentView::Named(const std::vector<toolkit::NamedKey>& keys, std::uint64_t naming) {
  const std::size_t added = list_.Named(keys, naming, toolkit::NotSentKeys::Clock::now());
  lossPending_ = true;
  // Heard without looking: once for each naming that brings a key the list did not have.
  if (added > 0 && window_ && gtk_widget_get_window(GTK_WIDGET(window_))) {
    gdk_window_beep(gtk_widget_get_window(GTK_WIDGET(window_)));
  }
}

void NotSentView::Notice(const UnicodeString& text) {
  if (!lossPending_ || !loss_) {
    lossPending_ = false;
    ShowNotice(Text(text));
    return;
  }
  lossPending_ = false;
  const std::string utf8 = Text(text);
  gtk_label_set_text(GTK_LABEL(lossText_), utf8.c_str());
  atk_object_set_name(gtk_widget_get_accessible(loss_), utf8.c_str());
  // Shown anew, so that a screen reader announces each one.
  gtk_widget_hide(loss_);
  gtk_widget_show(loss_);
}

void NotSentView::DismissLoss() {
  if (loss_) gtk_widget_hide(loss_);
}

bool NotSentView::Shortcut(const GdkEvent& event) {
  if (event.type != GDK_KEY_PRESS && event.type != GDK_KEY_RELEASE) return false;
  if (event.type == GDK_KEY_RELEASE) {
    if (shortcutCode_ == 0 || event.key.hardware_keycode != shortcutCode_) return false;
    shortcutCode_ = 0;
    return true;
  }
  const guint modifiers = event.key.state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != (GDK_CONTROL_MASK | GDK_SHIFT_MASK) ||
      gdk_keyval_to_lower(event.key.keyval) != GDK_KEY_n || InModalLoop()) {
    return false;
  }
  shortcutCode_ = event.key.hardware_keycode;
  // Not from inside the loop's event handler: the list runs a loop of its own.
  if (!opening_) {
    opening_ = GSourceId(g_idle_add(
        +[](gpointer self) -> gboolean {
          auto* view = static_cast<NotSentView*>(self);
          view->opening_.Forget();
          view->OpenList();
          return G_SOURCE_REMOVE;
        },
        this));
  }
  return true;
}

void NotSentView::FillRows(GtkWidget* rows) const {
  GList* children = gtk_container_get_children(GTK_CONTAINER(rows));
  for (GList* child = children; child; child = child->next) {
    gtk_widget_destroy(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  if (list_.Empty()) {
    GtkWidget* none = gtk_label_new(Tr("No access keys in the list.").c_str());
    gtk_widget_set_margin_top(none, 8);
    gtk_grid_attach(GTK_GRID(rows), none, 0, 0, 3, 1);
    gtk_widget_show_all(rows);
    return;
  }
  auto cell = [rows](const std::string& text, int column, int row, bool heading) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    PangoAttrList* attributes = pango_attr_list_new();
    if (heading) pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    // Digits of one width, so that keys read in columns.
    if (column == 1 && !heading) {
      pango_attr_list_insert(attributes, pango_attr_family_new("monospace"));
      gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    }
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    pango_attr_list_unref(attributes);
    gtk_grid_attach(GTK_GRID(rows), label, column, row, 1, 1);
  };
  cell(Tr("Time"), 0, 0, true);
  cell(Tr("Access key"), 1, 0, true);
  cell(Tr("Reason"), 2, 0, true);
  int row = 1;
  for (const auto& entry : list_.Entries()) {
    cell(Text(toolkit::TimeText(entry.when)), 0, row, false);
    cell(Text(toolkit::KeyText(entry.key)), 1, row, false);
    cell(Text(toolkit::ReasonText(entry.reason)), 2, row, false);
    ++row;
  }
  gtk_widget_show_all(rows);
}

void NotSentView::OpenList() {
  if (!window_ || InModalLoop()) return;
  // Opening the list is seeing the keys: their notice has done its work.
  DismissLoss();
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      Tr("Access keys not sent").c_str(), window_,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      Tr("Copy").c_str(), kCopy, Tr("Clear").c_str(), kClear, Tr("Send again").c_str(), kSendAgain,
      Tr("Close").c_str(), GTK_RESPONSE_CLOSE, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 640, 300);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_container_set_border_width(GTK_CONTAINER(scroll), 8);
  GtkWidget* rows = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(rows), 16);
  gtk_grid_set_row_spacing(GTK_GRID(rows), 4);
  gtk_container_add(GTK_CONTAINER(scroll), rows);
  gtk_box_pack_start(GTK_BOX(content), scroll, TRUE, TRUE, 0);
  gtk_widget_show_all(scroll);
  rows_ = rows;
  FillRows(rows);
  GtkWidget* send = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kSendAgain);
  // Offered once the page shown says it is the donation's.
  gtk_widget_set_sensitive(send, FALSE);
  auto sendButton = std::make_shared<GtkWidget*>(send);
  AskDonationPage(false, [sendButton, self = self_](DonationPageAnswer answer) {
    if (*sendButton && *self) {
      gtk_widget_set_sensitive(*sendButton,
                               answer != DonationPageAnswer::No && !(*self)->list_.Empty());
    }
  });
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE));
  bool sendAgain = false;
  {
    ModalLoopScope modal;
    for (;;) {
      const int response = gtk_dialog_run(GTK_DIALOG(dialog));
      if (response == kCopy) {
        const std::string text = Text(list_.CopyText());
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), -1);
      } else if (response == kClear) {
        list_.Clear();
        gtk_widget_set_sensitive(send, FALSE);
      } else {
        sendAgain = response == kSendAgain;
        break;
      }
    }
  }
  *sendButton = nullptr;
  rows_ = nullptr;
  gtk_widget_destroy(dialog);
  TakeBackHandedKey();
  if (!sendAgain) return;
  std::vector<std::u32string> keys;
  for (const auto& entry : list_.Entries()) keys.push_back(entry.key);
  SendAgain(std::move(keys));
}

// Typed into the page as a scan: its key path holds, donates and names them as any other.
void NotSentView::SendAgain(std::vector<std::u32string> keys) {
  if (keys.empty()) return;
  pending_ = std::move(keys);
  FocusPage();
  SendOnceActive(0);
}

// The list's dialog has just closed. The page learns that it has the keyboard again a little
// after the window does, and the engine that its field has the focus a little after the page:
// a key that overtook either would be lost. So the page is asked (and its field focused) until
// it says its field has had the keyboard since it was last asked, for a second at most, and the
// keys follow that answer.
void NotSentView::SendOnceActive(int tries) {
  FocusPage();
  AskDonationPage(true, [self = self_, tries](DonationPageAnswer answer) {
    NotSentView* view = *self;
    if (!view) return;
    if (answer == DonationPageAnswer::NotYetFocused && tries < settings::not_sent::kPageBackTries) {
      view->activeTries_ = tries + 1;
      view->waitActive_ = GSourceId(g_timeout_add(
          settings::not_sent::kPageBackEveryMs,
          +[](gpointer data) -> gboolean {
            auto* waiting = static_cast<NotSentView*>(data);
            waiting->waitActive_.Forget();
            waiting->SendOnceActive(waiting->activeTries_);
            return G_SOURCE_REMOVE;
          },
          view));
      return;
    }
    auto keys = std::exchange(view->pending_, {});
    if (answer == DonationPageAnswer::No) {
      ShowNotice(Tr("This is not the donation page: no access key was sent again."));
      return;
    }
    view->PutKeys(keys);
  });
}

void NotSentView::PutKeys(const std::vector<std::u32string>& keys) {
  if (!window_) return;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!window) return;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  // The server's clock, as the keyboard's own events carry it, a millisecond a key as a fast
  // scanner types.
  guint32 time = GDK_IS_X11_DISPLAY(display) ? gdk_x11_get_server_time(window)
                                             : static_cast<guint32>(g_get_monotonic_time() / 1000);
  auto stroke = [&](guint keyval) {
    PutKey(window, keyboard, GDK_KEY_PRESS, keyval, ++time);
    PutKey(window, keyboard, GDK_KEY_RELEASE, keyval, ++time);
  };
  for (const std::u32string& key : keys) {
    for (char32_t c : key) stroke(gdk_unicode_to_keyval(c));
    stroke(GDK_KEY_Return);
  }
}

// The engine hands the page's unhandled keys back to GTK; one handed back while a dialog of ours
// was up went to the dialog, and that leaves the engine passing the next key it gets on to GTK
// instead of the page: the operator's next key, or the first sent again, would be lost. A Shift,
// which types nothing, is that next key.
void NotSentView::TakeBackHandedKey() {
  if (!window_) return;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!window) return;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  const guint32 time = gtk_get_current_event_time();
  PutKey(window, keyboard, GDK_KEY_PRESS, GDK_KEY_Shift_L, time);
  PutKey(window, keyboard, GDK_KEY_RELEASE, GDK_KEY_Shift_L, time, GDK_SHIFT_MASK);
}

bool NotSentView::MayClose() {
  if (list_.Empty()) return true;
  GtkWidget* dialog = gtk_message_dialog_new(
      window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
      Text(toolkit::CloseQuestionText(list_.Count())).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), Tr("No").c_str(), GTK_RESPONSE_NO, Tr("Yes").c_str(),
                         GTK_RESPONSE_YES, nullptr);
  // The safe answer is the default: an Enter typed without looking keeps the keys.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO));
  int response;
  {
    ModalLoopScope modal;
    response = gtk_dialog_run(GTK_DIALOG(dialog));
  }
  gtk_widget_destroy(dialog);
  if (response != GTK_RESPONSE_YES) TakeBackHandedKey();
  return response == GTK_RESPONSE_YES;
}

gboolean NotSentView::OnDelete(GtkWidget* window, GdkEvent*, gpointer self) {
  auto* view = static_cast<NotSentView*>(self);
  if (view->list_.Empty() || InModalLoop()) return FALSE;
  if (view->MayClose()) return FALSE;
  // A close under a dialog hid the window before it came here.
  gtk_widget_show(window);
  return TRUE;
}

}  // namespace platform::gtk
