#include "platform/gtk/Widgets.h"

#include <cairo.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/gtk/FixedArea.h"
#include "platform/gtk/KeyMessages.h"
#include "platform/gtk/Notice.h"
#include "toolkit/Application.h"
#include "toolkit/ButtonNames.h"
#include "toolkit/Layout.h"
#include "toolkit/Settings.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

using toolkit::TControl;
using toolkit::TProperty;
using toolkit::UnicodeToUtf8;

namespace {

// A 3D edge of two one-pixel lines, light on the top and left, dark on the bottom and right
// for a raised edge, the other way round for a lowered one.
void DrawEdge(cairo_t* cr, double x, double y, double w, double h, bool raised) {
  const double light = 1.0, dark = 0.55;
  // A line one pixel wide is centred on its path, so the half-pixel offsets below make it cover
  // whole pixels: with x = 0 and w = 10 the sides run at 0.5 and 9.5 and fill columns 0 and 9. On
  // whole coordinates each line would blur over two.
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgb(cr, raised ? light : dark, raised ? light : dark, raised ? light : dark);
  cairo_move_to(cr, x + 0.5, y + h - 0.5);
  cairo_line_to(cr, x + 0.5, y + 0.5);
  cairo_line_to(cr, x + w - 0.5, y + 0.5);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, raised ? dark : light, raised ? dark : light, raised ? dark : light);
  cairo_move_to(cr, x + w - 0.5, y + 0.5);
  cairo_line_to(cr, x + w - 0.5, y + h - 0.5);
  cairo_line_to(cr, x + 0.5, y + h - 0.5);
  cairo_stroke(cr);
}

class LabelPeer : public WidgetPeer<toolkit::ControlPeer> {
 public:
  explicit LabelPeer(TControl& control) : WidgetPeer(control, gtk_label_new(nullptr)) {
    gtk_label_set_xalign(GTK_LABEL(Widget()), 0);
  }
  void TextChanged() override {
    // Set as plain text, not markup, so "&" and "<" in a caption show as they are.
    gtk_label_set_text(GTK_LABEL(Widget()), UnicodeToUtf8(control_.Text()).c_str());
  }
};

class ButtonPeer : public WidgetPeer<toolkit::ControlPeer, toolkit::TButton> {
 public:
  explicit ButtonPeer(toolkit::TButton& button) : WidgetPeer(button, gtk_button_new()) {
    g_signal_connect(Widget(), "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       auto& button = static_cast<ButtonPeer*>(self)->control_;
                       toolkit::AtEventBoundary([&] { button.Click(); });
                     }),
                     this);
  }
  void TextChanged() override {
    gtk_button_set_label(GTK_BUTTON(Widget()), UnicodeToUtf8(control_.Text()).c_str());
    const std::optional<toolkit::ButtonName> named = toolkit::ButtonNameFor(control_.Text());
    atk_object_set_name(gtk_widget_get_accessible(Widget()),
                        UnicodeToUtf8(named ? named->name : control_.Text()).c_str());
    gtk_widget_set_tooltip_text(Widget(), named ? UnicodeToUtf8(named->tooltip).c_str() : nullptr);
  }
};

// Text runs both ways here: typing goes to the control through UserEdited, and the control's text
// comes back through TextChanged, which compares first so that the two don't chase each other.
class EditPeer : public WidgetPeer<toolkit::ControlPeer, toolkit::TEdit> {
 public:
  explicit EditPeer(toolkit::TEdit& edit) : WidgetPeer(edit, gtk_entry_new()) {
    // The window's one box is the address box; its "URL" label is not tied to it.
    atk_object_set_name(gtk_widget_get_accessible(Widget()), toolkit::Tr("Address").c_str());
    g_signal_connect(
        Widget(), "changed", G_CALLBACK(+[](GtkEditable* entry, gpointer self) {
          auto* peer = static_cast<EditPeer*>(self);
          peer->control_.UserEdited(toolkit::Utf8ToUnicode(gtk_entry_get_text(GTK_ENTRY(entry))));
        }),
        this);
    g_signal_connect(Widget(), "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                       auto* peer = static_cast<EditPeer*>(self);
                       std::uint16_t key = VirtualKeyOf(event->keyval);
                       // Zero here means the key has no code to pass on, and the box handles it as
                       // usual. Without this early return it would look like a key cleared by a
                       // handler and be swallowed below.
                       if (key == 0) return FALSE;
                       toolkit::AtEventBoundary(
                           [&] { peer->control_.KeyDown(key, ShiftStateOf(event->state)); });
                       // A handler that clears the key takes it from the box.
                       return key == 0 ? TRUE : FALSE;
                     }),
                     this);
  }
  void TextChanged() override {
    const std::string text = UnicodeToUtf8(control_.Text());
    // Writing only a differing text leaves the caret and selection alone when the call follows the
    // user's own typing. A text that is set here fires "changed" as well, so it also passes
    // through UserEdited.
    if (text != gtk_entry_get_text(GTK_ENTRY(Widget()))) {
      gtk_entry_set_text(GTK_ENTRY(Widget()), text.c_str());
    }
  }
};

class ProgressBarPeer : public WidgetPeer<toolkit::ControlPeer, toolkit::TProgressBar> {
 public:
  explicit ProgressBarPeer(toolkit::TProgressBar& bar) : WidgetPeer(bar, gtk_progress_bar_new()) {}
  void OtherChanged(TProperty what) override {
    if (what != TProperty::Position) return;
    // With Min 0, Max 200 and Position 50 the span is 200 and the fraction 0.25; Position 250
    // gives 1.25 and is cut to 1. An empty or reversed range gives 0 rather than a division by
    // zero, and the cast keeps 50 / 200 from being rounded down to 0 as integers.
    const int span = control_.Max() - control_.Min();
    double fraction =
        span > 0 ? static_cast<double>(control_.Position() - control_.Min()) / span : 0;
    // The bar shows what fits its range; a position past the end fills it.
    fraction = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(Widget()), fraction);
  }
};

class PanelPeer : public WidgetPeer<toolkit::ControlPeer> {
 public:
  explicit PanelPeer(TControl& panel) : WidgetPeer(panel, FixedAreaNew()) {
    // The handler runs before the widget's own drawing, and FALSE lets that go on, so children
    // come out on top of the edges. The raised edge sits one pixel inside the lowered one: a 100 x
    // 40 panel gets the second at (1, 1), sized 98 x 38. The peer isn't needed, hence the null
    // user data.
    g_signal_connect(Widget(), "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer) {
                       const double width = gtk_widget_get_allocated_width(w);
                       const double height = gtk_widget_get_allocated_height(w);
                       DrawEdge(cr, 0, 0, width, height, false);
                       DrawEdge(cr, 1, 1, width - 2, height - 2, true);
                       return FALSE;
                     }),
                     nullptr);
  }
  GtkWidget* ChildArea() const override { return Widget(); }
};

// Panels laid out left to right with a gap of 2 pixels, 2 pixels below the top edge.
constexpr int kPanelGap = 2;
constexpr int kPanelTop = 2;
// Draw and Press both use this size, so the lines of the grip and the spot that reacts to the
// mouse change together.
constexpr int kGripSize = 14;
constexpr int kNoticeMargin = 4;
// Filled by position from plain integers: a swapped pair would still compile. PanelRect and
// NoticeRect both take these metrics, so the panels and the free part beside them are worked out
// from the same numbers.
constexpr toolkit::layout::StatusBarMetrics kStatusBar{kPanelGap, kPanelTop, kGripSize,
                                                       kNoticeMargin};

class StatusBarPeer : public WidgetPeer<toolkit::ControlPeer, toolkit::TStatusBar> {
 public:
  explicit StatusBarPeer(toolkit::TStatusBar& bar)
      : WidgetPeer(bar, FixedAreaNew()),
        area_(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6)),
        noticeBox_(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)),
        notice_(gtk_label_new(nullptr)) {
    gtk_widget_add_events(Widget(), GDK_BUTTON_PRESS_MASK);
    g_signal_connect(Widget(), "draw", G_CALLBACK(Draw), this);
    g_signal_connect(Widget(), "button-press-event", G_CALLBACK(Press), this);
    // Notices go in the free part after the panels, whose texts stay the layout's. Assistive
    // technology finds them as the text of the window's status bar.
    atk_object_set_role(gtk_widget_get_accessible(Widget()), ATK_ROLE_STATUSBAR);
    gtk_label_set_xalign(GTK_LABEL(notice_), 0);
    // A notice is never cut: it wraps, and the bar grows upwards to hold it.
    gtk_label_set_line_wrap(GTK_LABEL(notice_), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(notice_), PANGO_WRAP_WORD_CHAR);
    // A notice is announced as a notification each time it shows; the controls of the keys not
    // sent come before it in the same free part.
    atk_object_set_role(gtk_widget_get_accessible(noticeBox_), ATK_ROLE_NOTIFICATION);
    gtk_box_pack_start(GTK_BOX(noticeBox_), notice_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(area_), noticeBox_, TRUE, TRUE, 0);
    gtk_widget_show(noticeBox_);
    FixedAreaPut(Widget(), area_, {});
    gtk_widget_show(area_);
    FixedAreaOnAllocate(Widget(), [this](int width, int height) {
      const toolkit::TRect rect = NoticeRect(width, height);
      FixedAreaMove(Widget(), area_, rect);
      Grow(rect.Right - rect.Left);
    });
    SetNoticeLabel(notice_);
    SetStatusArea(area_);
  }
  ~StatusBarPeer() override {
    SetNoticeLabel(nullptr);
    SetStatusArea(nullptr);
  }
  GtkWidget* ChildArea() const override { return Widget(); }
  void OtherChanged(TProperty) override { gtk_widget_queue_draw(Widget()); }
  void BoundsChanged() override {
    if (GtkWidget* area = gtk_widget_get_parent(Widget())) {
      FixedAreaMove(area, Widget(), Grown());
    }
  }

  // On false `rect` is left untouched. Draw uses this too, so the reported rectangles are the ones
  // painted.
  bool GetPanelRect(int index, toolkit::TRect& rect) override {
    if (index < 0 || index >= static_cast<int>(control_.PanelWidths().size())) return false;
    // The bar reports once it sits in a window, as a status bar answers once it exists.
    if (!GTK_IS_WINDOW(gtk_widget_get_toplevel(Widget()))) return false;
    const auto panel =
        toolkit::layout::PanelRect(control_.PanelWidths(), index, kStatusBar, control_.Height());
    if (!panel) return false;
    rect = *panel;
    return true;
  }

 private:
  // The layout's rectangle, taller by what the free part's texts need beyond it.
  toolkit::TRect Grown() const {
    toolkit::TRect rect = control_.BoundsRect();
    rect.Top -= extra_;
    return rect;
  }

  // The free part's texts, wrapped to its width, may need more than the bar's height: the bar
  // grows upwards by that much, over the foot of the page, while they do.
  void Grow(int width) {
    int needed = 0;
    gtk_widget_get_preferred_height_for_width(area_, std::max(width, 1), &needed, nullptr);
    const int extra = std::max(0, needed + kPanelTop - control_.Height());
    if (extra == extra_) return;
    extra_ = extra;
    // Not from inside the allocation that found it.
    grow_ = GSourceId(g_idle_add(
        +[](gpointer self) -> gboolean {
          auto* peer = static_cast<StatusBarPeer*>(self);
          peer->grow_.Forget();
          peer->BoundsChanged();
          return G_SOURCE_REMOVE;
        },
        this));
  }

  toolkit::TRect NoticeRect(int width, int height) const {
    return toolkit::layout::NoticeRect(control_.PanelWidths(), control_.SizeGrip(), kStatusBar,
                                       width, height);
  }

  static gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer self) {
    auto* peer = static_cast<StatusBarPeer*>(self);
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    // Grown over the foot of the page, the bar hides what it covers.
    if (peer->extra_ > 0) {
      GdkRGBA background{};
      GtkStyleContext* style = gtk_widget_get_style_context(gtk_widget_get_toplevel(widget));
      if (!gtk_style_context_lookup_color(style, "theme_bg_color", &background)) {
        background = {0.96, 0.96, 0.95, 1};
      }
      gdk_cairo_set_source_rgba(cr, &background);
      cairo_rectangle(cr, 0, 0, width, height);
      cairo_fill(cr);
    }
    for (std::size_t i = 0; i < peer->control_.PanelWidths().size(); ++i) {
      toolkit::TRect r;
      if (!peer->GetPanelRect(static_cast<int>(i), r)) break;
      DrawEdge(cr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, false);
    }
    if (peer->control_.SizeGrip()) {
      cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
      cairo_set_line_width(cr, 1);
      for (int d = 4; d <= kGripSize - 2; d += 4) {
        cairo_move_to(cr, width - d + 0.5, height - 1.5);
        cairo_line_to(cr, width - 1.5, height - d + 0.5);
      }
      cairo_stroke(cr);
    }
    return FALSE;
  }

  // A left press on the grip starts resizing the window by its bottom right corner. FALSE passes
  // other presses on; TRUE ends the handling of one that was used.
  static gboolean Press(GtkWidget* widget, GdkEventButton* event, gpointer self) {
    auto* peer = static_cast<StatusBarPeer*>(self);
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    const toolkit::TPoint at{static_cast<std::int32_t>(event->x),
                             static_cast<std::int32_t>(event->y)};
    if (!peer->control_.SizeGrip() || event->button != 1 ||
        !toolkit::layout::OnSizeGrip(at, width, height, kGripSize)) {
      return FALSE;
    }
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    if (!GTK_IS_WINDOW(toplevel)) return FALSE;
    // The drag wants root window coordinates, hence x_root and y_root rather than the position
    // used for the hit test.
    gtk_window_begin_resize_drag(GTK_WINDOW(toplevel), GDK_WINDOW_EDGE_SOUTH_EAST,
                                 static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }

  GtkWidget* area_;
  GtkWidget* noticeBox_;
  GtkWidget* notice_;
  int extra_ = 0;
  GSourceId grow_;
};

// The window holds one fixed area, whose size is the form's client size. A new size from GTK goes
// to the control through ClientResizedByPeer; the control's own size goes to GTK as the window's
// default.
class FormPeer : public WidgetPeer<toolkit::ControlPeer, toolkit::TForm> {
 public:
  explicit FormPeer(toolkit::TForm& form)
      : WidgetPeer(form, gtk_window_new(GTK_WINDOW_TOPLEVEL)), area_(FixedAreaNew()) {
    GtkWindow* window = GTK_WINDOW(Widget());
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), area_);
    gtk_widget_show(area_);
    FixedAreaOnAllocate(area_, [this](int width, int height) {
      // A size the control already has is not reported, so a size that came from the control
      // doesn't return to it as a resize.
      if (width == control_.ClientWidth() && height == control_.ClientHeight()) return;
      toolkit::AtEventBoundary([&] { control_.ClientResizedByPeer(width, height); });
    });
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                       // gtk_main_quit is valid only while a main loop runs, and the window can be
                       // destroyed before one starts or after it ends.
                       if (gtk_main_level() > 0) gtk_main_quit();
                     }),
                     nullptr);
    css_ = GObjectRef<GtkCssProvider>::Steal(gtk_css_provider_new());
    // A provider added to the screen applies to all the program's widgets there; the style class
    // added below is what confines the rules to this window.
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(Widget()),
                                              GTK_STYLE_PROVIDER(css_.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(gtk_widget_get_style_context(Widget()), "varquelo");
    // Fills the new provider for the first time, so css_ must be set before this call.
    OtherChanged(TProperty::Font);
    // A restored window keeps its frame, and the status bar, on the screen.
    g_signal_connect(window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) {
                       const auto whole = static_cast<GdkWindowState>(GDK_WINDOW_STATE_MAXIMIZED |
                                                                      GDK_WINDOW_STATE_FULLSCREEN);
                       // Other state changes, such as gaining focus, also come this way and ask
                       // for a fit; FitWorkArea moves nothing when FitFrame returns no result.
                       if ((event->new_window_state & whole) == 0) {
                         static_cast<FormPeer*>(self)->FitLater();
                       }
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                       static_cast<FormPeer*>(self)->FitLater();
                       return FALSE;
                     }),
                     this);
  }
  GtkWidget* ChildArea() const override { return area_; }
  void CreateHandle() override {
    // The size the window is made with is the one a window manager restores it to.
    BoundsChanged();
    // Realizing makes the window's GdkWindow without showing it; ShowForm does that later.
    gtk_widget_realize(Widget());
  }

  void TextChanged() override {
    gtk_window_set_title(GTK_WINDOW(Widget()), UnicodeToUtf8(control_.Text()).c_str());
  }

  void OtherChanged(TProperty what) override {
    if (what != TProperty::Font) return;
    // The layout's sizes are classic ones: keep the theme's padding from outgrowing them.
    const toolkit::TFont& font = control_.Font();
    // The height may carry either sign and only its size counts: -13 gives 13px, and 0 falls back
    // to 11px.
    const int pixels = font.Height < 0 ? -font.Height : font.Height;
    const std::string css =
        "window.varquelo, window.varquelo * { font-family: \"" + UnicodeToUtf8(font.Name) +
        "\", sans-serif; font-size: " + std::to_string(pixels > 0 ? pixels : 11) +
        "px; }\n"
        "window.varquelo entry, window.varquelo button { min-height: 0; padding: 0 4px; }\n"
        "window.varquelo progressbar trough { min-height: 13px; min-width: 0; }\n"
        "window.varquelo progressbar progress { min-height: 11px; min-width: 0; }\n";
    // Loading replaces the provider's earlier rules, so nothing of the previous font remains. The
    // -1 says the text is zero-terminated.
    gtk_css_provider_load_from_data(css_.get(), css.c_str(), -1, nullptr);
  }

  void BoundsChanged() override {
    // This is a default, not a minimum, so the user and FitWorkArea can still make the window
    // smaller.
    gtk_window_set_default_size(GTK_WINDOW(Widget()), control_.ClientWidth(),
                                control_.ClientHeight());
  }

 private:
  // Once the window manager has placed the frame: its size is known only then.
  void FitLater() {
    fitting_ = GSourceId(g_timeout_add(
        settings::window::kFitAfterPlacedMs,
        +[](gpointer self) -> gboolean {
          auto* peer = static_cast<FormPeer*>(self);
          // Returning G_SOURCE_REMOVE ends the source, so the handle gives up its id first;
          // otherwise it would keep the id of a source that is gone.
          peer->fitting_.Forget();
          peer->FitWorkArea();
          return G_SOURCE_REMOVE;
        },
        this));
  }

  // The layout's client size and the frame around it can run off a small screen (1153 x 700 on
  // 1366 x 768 with a panel): the window shrinks to its monitor's work area and moves into it,
  // and the layout follows by its anchors.
  void FitWorkArea() {
    GtkWindow* window = GTK_WINDOW(Widget());
    GdkWindow* shown = gtk_widget_get_window(Widget());
    // The fit runs after a delay, in which the window may have been hidden, maximised or made
    // fullscreen, so its state is tested again here.
    if (!shown || !gtk_widget_get_mapped(Widget())) return;
    const auto whole =
        static_cast<GdkWindowState>(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
    if ((gdk_window_get_state(shown) & whole) != 0) return;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(shown), shown);
    if (!monitor) return;
    GdkRectangle area, frame;
    gdk_monitor_get_workarea(monitor, &area);
    gdk_window_get_frame_extents(shown, &frame);
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    // The frame's total thickness, both sides together: a frame of 1161 x 735 around a client size
    // of 1153 x 700 gives 8 x 35.
    const toolkit::TPoint border{frame.width - width, frame.height - height};
    const auto fitted = toolkit::layout::FitFrame(
        {frame.x, frame.y, frame.x + frame.width, frame.y + frame.height},
        {area.x, area.y, area.x + area.width, area.y + area.height}, border);
    if (!fitted) return;
    // gtk_window_resize takes the size without the frame, so the border comes off again: with a
    // border 35 high, a fitted frame of 728 leaves 693. gtk_window_move below places the frame's
    // corner and needs no such correction.
    const int fitWidth = fitted->Right - fitted->Left - border.X;
    const int fitHeight = fitted->Bottom - fitted->Top - border.Y;
    if (fitWidth != width || fitHeight != height) gtk_window_resize(window, fitWidth, fitHeight);
    gtk_window_move(window, fitted->Left, fitted->Top);
  }

  // The pending timer from FitLater, whose callback holds a bare pointer to this peer.
  GSourceId fitting_;
  GtkWidget* area_;
  GObjectRef<GtkCssProvider> css_;
};

// Sets visibility both ways, from the control's own flag. Children are visited even below a hidden
// control or one without a GTK peer, so their widgets are already right when the parent appears.
void ShowTree(TControl& control) {
  auto* host = dynamic_cast<GtkHost*>(control.Peer());
  if (host) gtk_widget_set_visible(host->Widget(), control.Visible());
  if (auto* container = dynamic_cast<toolkit::TWinControl*>(&control)) {
    for (TControl* child : container->Controls()) ShowTree(*child);
  }
}

}  // namespace

// The casts are unchecked and rely on Kind() matching the control's real class. The caller owns
// the peer and must expect null, which is the answer for a web browser.
std::unique_ptr<toolkit::ControlPeer> CreateWidgetPeer(TControl& control) {
  using toolkit::TControlKind;
  switch (control.Kind()) {
    case TControlKind::Form:
      return std::make_unique<FormPeer>(static_cast<toolkit::TForm&>(control));
    case TControlKind::Panel:
      return std::make_unique<PanelPeer>(control);
    case TControlKind::Label:
      return std::make_unique<LabelPeer>(control);
    case TControlKind::Edit:
      return std::make_unique<EditPeer>(static_cast<toolkit::TEdit&>(control));
    case TControlKind::Button:
      return std::make_unique<ButtonPeer>(static_cast<toolkit::TButton&>(control));
    case TControlKind::StatusBar:
      return std::make_unique<StatusBarPeer>(static_cast<toolkit::TStatusBar&>(control));
    case TControlKind::ProgressBar:
      return std::make_unique<ProgressBarPeer>(static_cast<toolkit::TProgressBar&>(control));
    case TControlKind::WebBrowser:
      // The browser's box is Browser.h's, above this layer.
      return nullptr;
  }
  return nullptr;
}

// Null when the form has no peer yet or its peer is not a GTK one.
GtkWindow* WindowOf(toolkit::TForm& form) {
  auto* host = dynamic_cast<GtkHost*>(form.Peer());
  return host ? GTK_WINDOW(host->Widget()) : nullptr;
}

namespace {

bool WindowManagerRuns(GdkScreen* screen) {
  return !GDK_IS_X11_DISPLAY(gdk_screen_get_display(screen)) ||
         gdk_x11_screen_supports_net_wm_hint(
             screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

// Without a window manager nothing draws a frame around a window: a dialog over the page
// would look like part of it. The program's dialogs, and the engine's, draw one themselves.
void FrameDialogsWithoutWindowManager(GdkScreen* screen) {
  static bool framed = false;
  if (framed || WindowManagerRuns(screen)) return;
  framed = true;
  auto css = GObjectRef<GtkCssProvider>::Steal(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "dialog, messagedialog { border: 1px solid #555753; }",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

void ShowForm(toolkit::TForm& form) {
  for (TControl* child : form.Controls()) ShowTree(*child);
  if (GtkWindow* window = WindowOf(form)) {
    FrameDialogsWithoutWindowManager(gtk_window_get_screen(window));
    gtk_widget_show(GTK_WIDGET(window));
  }
}

void Maximize(GtkWindow* window) {
  GdkScreen* screen = gtk_window_get_screen(window);
  GdkDisplay* display = gdk_screen_get_display(screen);
  // Only a window manager maximises; without one the window takes the work area itself.
  if (WindowManagerRuns(screen)) {
    gtk_window_maximize(window);
    return;
  }
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_move(window, area.x, area.y);
  gtk_window_resize(window, area.width, area.height);
}

}  // namespace platform::gtk
