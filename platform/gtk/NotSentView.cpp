#include "platform/gtk/NotSentView.h"

#include <gdk/gdkx.h>

#include <functional>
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

enum Response { kCopy = 1, kClear = 2, kSendAgain = 3, kCopyAndClose = 4 };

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
  if (window_ && keyHandler_) g_signal_handler_disconnect(window_, keyHandler_);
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
  // Never cut: it wraps, and the status bar grows to hold it.
  gtk_label_set_line_wrap(GTK_LABEL(lossText_), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(lossText_), PANGO_WRAP_WORD_CHAR);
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
  // After the window's own handling, which gives the page the keys it takes.
  keyHandler_ = g_signal_connect_after(window_, "key-press-event", G_CALLBACK(OnKeyLeft), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* view = static_cast<NotSentView*>(self);
                     view->window_ = nullptr;
                     view->deleteHandler_ = 0;
                     view->keyHandler_ = 0;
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
  if (donatedRows_) FillDonated(donatedRows_);
  if (tabs_) {
    gtk_notebook_set_tab_label_text(GTK_NOTEBOOK(tabs_),
                                    gtk_notebook_get_nth_page(GTK_NOTEBOOK(tabs_), 0),
                                    Text(toolkit::NotSentButtonText(list_.Count())).c_str());
    gtk_notebook_set_tab_label_text(
        GTK_NOTEBOOK(tabs_), gtk_notebook_get_nth_page(GTK_NOTEBOOK(tabs_), 1),
        Text(toolkit::DonatedTabText(list_.DonatedKeys().size())).c_str());
  }
}

toolkit::NotSentKeys::Clock::time_point NotSentView::TimeOf(std::uint32_t typed) const {
  return clock_.TimeOf(typed, toolkit::NotSentKeys::Clock::now());
}

void NotSentView::Donated(const std::u32string& key, std::uint32_t typed) {
  list_.Donated(key, TimeOf(typed));
}

void NotSentView::Named(const std::vector<toolkit::NamedKey>& keys, std::uint64_t naming) {
  const std::size_t added =
      list_.Named(keys, naming, [this](std::uint32_t typed) { return TimeOf(typed); });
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
  // One notice for the batch: the list's count, then the newest loss. A loss that names no key
  // (a page lost with no key known) is told as it is.
  const std::string utf8 =
      Text(list_.Empty() ? text : toolkit::LossNoticeText(list_.Count(), text));
  gtk_label_set_text(GTK_LABEL(lossText_), utf8.c_str());
  atk_object_set_name(gtk_widget_get_accessible(loss_), utf8.c_str());
  // Shown anew, so that a screen reader announces each one.
  gtk_widget_hide(loss_);
  gtk_widget_show(loss_);
}

void NotSentView::DismissLoss() {
  if (loss_) gtk_widget_hide(loss_);
}

gboolean NotSentView::OnKeyLeft(GtkWidget*, GdkEventKey* key, gpointer self) {
  auto* view = static_cast<NotSentView*>(self);
  const guint modifiers = key->state & gtk_accelerator_get_default_mod_mask();
  if (key->keyval != GDK_KEY_Escape || modifiers != 0 || !view->loss_ ||
      !gtk_widget_get_visible(view->loss_)) {
    return FALSE;
  }
  view->DismissLoss();
  return TRUE;
}

bool NotSentView::Shortcut(const GdkEvent& event) {
  if (event.type != GDK_KEY_PRESS && event.type != GDK_KEY_RELEASE) return false;
  // Every key event tells the keys' clock; our own typed keys carry the server's time too.
  if (event.key.time != GDK_CURRENT_TIME) {
    clock_.Heard(event.key.time, toolkit::NotSentKeys::Clock::now());
  }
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

namespace {

void ClearRows(GtkWidget* rows) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(rows));
  for (GList* child = children; child; child = child->next) {
    gtk_widget_destroy(GTK_WIDGET(child->data));
  }
  g_list_free(children);
}

void NoRows(GtkWidget* rows, const std::string& text, int columns) {
  GtkWidget* none = gtk_label_new(text.c_str());
  gtk_widget_set_margin_top(none, 8);
  gtk_grid_attach(GTK_GRID(rows), none, 0, 0, columns, 1);
  gtk_widget_show_all(rows);
}

// A cell of the list: a heading, or a row's text; the key's column in digits of one width, so
// that keys read in columns.
void Cell(GtkWidget* rows, const std::string& text, int column, int row, bool heading, bool key) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  PangoAttrList* attributes = pango_attr_list_new();
  if (heading) pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  if (key && !heading) {
    pango_attr_list_insert(attributes, pango_attr_family_new("monospace"));
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  }
  gtk_label_set_attributes(GTK_LABEL(label), attributes);
  pango_attr_list_unref(attributes);
  gtk_grid_attach(GTK_GRID(rows), label, column, row, 1, 1);
}

GtkWidget* RowsPage(GtkWidget** rows) {
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_container_set_border_width(GTK_CONTAINER(scroll), 8);
  *rows = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(*rows), 16);
  gtk_grid_set_row_spacing(GTK_GRID(*rows), 4);
  gtk_container_add(GTK_CONTAINER(scroll), *rows);
  return scroll;
}

void ToClipboard(const UnicodeString& text) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), Text(text).c_str(), -1);
}

}  // namespace

void NotSentView::FillRows(GtkWidget* rows) const {
  ClearRows(rows);
  if (list_.Empty()) return NoRows(rows, Tr("No access keys in the list."), 3);
  Cell(rows, Tr("Scanned at"), 0, 0, true, false);
  Cell(rows, Tr("Access key"), 1, 0, true, true);
  Cell(rows, Tr("Reason"), 2, 0, true, false);
  int row = 1;
  for (const auto& entry : list_.Entries()) {
    Cell(rows, Text(toolkit::TimeText(entry.when)), 0, row, false, false);
    Cell(rows, Text(toolkit::KeyText(entry.key)), 1, row, false, true);
    Cell(rows, Text(toolkit::ReasonText(entry.reason)), 2, row, false, false);
    ++row;
  }
  gtk_widget_show_all(rows);
}

void NotSentView::FillDonated(GtkWidget* rows) const {
  ClearRows(rows);
  const auto& donated = list_.DonatedKeys();
  if (donated.empty()) return NoRows(rows, Tr("No access key donated in this run yet."), 2);
  Cell(rows, Tr("Scanned at"), 0, 0, true, false);
  Cell(rows, Tr("Access key"), 1, 0, true, true);
  int row = 1;
  for (const auto& donation : donated) {
    Cell(rows, Text(toolkit::TimeText(donation.when)), 0, row, false, false);
    Cell(rows, Text(toolkit::KeyText(donation.key)), 1, row, false, true);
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
  gtk_window_set_default_size(GTK_WINDOW(dialog), 640, 320);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  // The keys not sent, and beside them the keys this run donated.
  GtkWidget* tabs = gtk_notebook_new();
  GtkWidget* rows = nullptr;
  GtkWidget* donatedRows = nullptr;
  gtk_notebook_append_page(GTK_NOTEBOOK(tabs), RowsPage(&rows), nullptr);
  gtk_notebook_append_page(GTK_NOTEBOOK(tabs), RowsPage(&donatedRows), nullptr);
  gtk_box_pack_start(GTK_BOX(content), tabs, TRUE, TRUE, 0);
  // What Copy did, said where the operator looks.
  GtkWidget* said = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(said), 0);
  gtk_widget_set_margin_start(said, 8);
  gtk_box_pack_start(GTK_BOX(content), said, FALSE, FALSE, 4);
  gtk_widget_show_all(tabs);
  gtk_widget_show(said);
  rows_ = rows;
  donatedRows_ = donatedRows;
  tabs_ = tabs;
  Update();
  GtkWidget* send = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kSendAgain);
  GtkWidget* clear = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kClear);
  // Offered once the page shown says it is the donation's.
  gtk_widget_set_sensitive(send, FALSE);
  auto offered = std::make_shared<bool>(false);
  auto sendButton = std::make_shared<GtkWidget*>(send);
  // Clear and Send again are for the keys not sent.
  followTab_ = [tabs, send, clear, offered, this] {
    const bool notSent = gtk_notebook_get_current_page(GTK_NOTEBOOK(tabs)) == 0;
    gtk_widget_set_sensitive(clear, notSent);
    gtk_widget_set_sensitive(send, notSent && *offered && !list_.Empty());
  };
  g_signal_connect(tabs, "notify::page", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                     auto* view = static_cast<NotSentView*>(self);
                     if (view->followTab_) view->followTab_();
                   }),
                   this);
  AskDonationPage(false, [sendButton, offered, self = self_](DonationPageAnswer answer) {
    if (*sendButton && *self) {
      *offered = answer != DonationPageAnswer::No;
      if ((*self)->followTab_) (*self)->followTab_();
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
        const bool notSent = gtk_notebook_get_current_page(GTK_NOTEBOOK(tabs)) == 0;
        ToClipboard(notSent ? list_.CopyText() : list_.DonatedCopyText());
        const std::size_t count = notSent ? list_.Count() : list_.DonatedKeys().size();
        gtk_label_set_text(GTK_LABEL(said), Text(toolkit::CopiedText(count)).c_str());
      } else if (response == kClear) {
        list_.Clear();
        followTab_();
      } else {
        sendAgain = response == kSendAgain;
        break;
      }
    }
  }
  *sendButton = nullptr;
  followTab_ = nullptr;
  rows_ = donatedRows_ = tabs_ = nullptr;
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
    ShowNotice(Text(toolkit::SentAgainText(keys.size())));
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
  const toolkit::KeysAtRisk risk = keys_.AtRisk();
  if (list_.Empty() && risk.waiting.empty() && risk.answersDue == 0) return true;
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      settings::not_sent::kCloseTitle, window_,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      Tr("Copy and close").c_str(), kCopyAndClose, Tr("Close").c_str(), GTK_RESPONSE_CLOSE,
      Tr("Cancel").c_str(), GTK_RESPONSE_CANCEL, nullptr);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  const bool ownIcon = gtk_icon_theme_has_icon(theme, settings::files::kName);
  if (ownIcon) gtk_window_set_icon_name(GTK_WINDOW(dialog), settings::files::kName);
  atk_object_set_role(gtk_widget_get_accessible(dialog), ATK_ROLE_ALERT);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  gtk_box_pack_start(GTK_BOX(row),
                     gtk_image_new_from_icon_name(
                         ownIcon ? settings::files::kName : "dialog-warning", GTK_ICON_SIZE_DIALOG),
                     FALSE, FALSE, 0);
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget* heading = gtk_label_new(Text(toolkit::CloseHeadingText()).c_str());
  PangoAttrList* bold = pango_attr_list_new();
  pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  gtk_label_set_attributes(GTK_LABEL(heading), bold);
  pango_attr_list_unref(bold);
  GtkWidget* counts = gtk_label_new(Text(toolkit::CloseQuestionText(list_.Count(), risk)).c_str());
  GtkWidget* hint =
      gtk_label_new(Tr("Copy and close puts every one of them on the clipboard, whole.").c_str());
  for (GtkWidget* label : {heading, counts, hint}) {
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_box_pack_start(GTK_BOX(texts), label, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);
  gtk_widget_show_all(row);
  // The safe answer is the default: an Enter typed without looking keeps the keys.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_widget_grab_focus(
      gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL));
  int response;
  {
    ModalLoopScope modal;
    response = gtk_dialog_run(GTK_DIALOG(dialog));
  }
  gtk_widget_destroy(dialog);
  if (response == kCopyAndClose) {
    // Read again: what was at risk may have changed while the question was up. Keys the
    // clipboard did not take are not closed away.
    if (KeepClipboard(Text(toolkit::CloseCopyText(list_, keys_.AtRisk())))) return true;
    ShowNotice(Tr("The clipboard did not take the keys: the program stays open"));
  }
  if (response != GTK_RESPONSE_CLOSE) TakeBackHandedKey();
  return response == GTK_RESPONSE_CLOSE;
}

// The clipboard's text outlives the program where a clipboard manager takes it; without one
// it lives as long as the program, so the program stays, its window hidden, until another
// program takes the clipboard (the keys pasted and something else copied), for a while at most.
// False when the clipboard could not be had.
bool NotSentView::KeepClipboard(const std::string& text) {
  struct Held {
    std::string text;
    GMainLoop* loop;
    bool taken = false;
  };
  using LoopRef = std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)>;
  LoopRef loop(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref);
  Held held{text, loop.get()};
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  const gboolean owned = gtk_clipboard_set_with_data(
      clipboard, targets, static_cast<guint>(count),
      +[](GtkClipboard*, GtkSelectionData* data, guint, gpointer self) {
        const auto* keys = static_cast<Held*>(self);
        gtk_selection_data_set_text(data, keys->text.c_str(), -1);
      },
      +[](GtkClipboard*, gpointer self) {
        auto* keys = static_cast<Held*>(self);
        keys->taken = true;
        g_main_loop_quit(keys->loop);
      },
      &held);
  gtk_target_table_free(targets, count);
  if (!owned) return false;
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  if (gdk_display_supports_clipboard_persistence(gdk_display_get_default())) {
    gtk_clipboard_store(clipboard);
  } else {
    if (window_) gtk_widget_hide(GTK_WIDGET(window_));
    GSourceId limit(g_timeout_add_seconds(
        settings::not_sent::kClipboardKeptSeconds,
        +[](gpointer self) -> gboolean {
          g_main_loop_quit(static_cast<Held*>(self)->loop);
          return G_SOURCE_CONTINUE;
        },
        &held));
    ModalLoopScope modal;
    g_main_loop_run(loop.get());
  }
  // Our data goes with this frame.
  if (!held.taken) gtk_clipboard_clear(clipboard);
  return true;
}

gboolean NotSentView::OnDelete(GtkWidget* window, GdkEvent*, gpointer self) {
  auto* view = static_cast<NotSentView*>(self);
  if (InModalLoop()) return FALSE;
  if (view->MayClose()) return FALSE;
  // A close under a dialog hid the window before it came here.
  gtk_widget_show(window);
  return TRUE;
}

}  // namespace platform::gtk
