// The component layer: controls that hold their own state, each mirrored on screen by a peer
// that the platform backend supplies. Without a backend window a control still works, which is
// what the unit tests rely on.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "toolkit/Types.h"

namespace toolkit {

class TWinControl;
class TForm;
class TControl;

using TObject = TControl;
using TNotifyEvent = std::function<void(TObject* sender)>;

enum class TControlKind { Form, Panel, Label, Edit, Button, StatusBar, ProgressBar, WebBrowser };

// What changed on a control, so the peer can mirror it.
enum class TProperty { Bounds, Parent, Visible, Enabled, Text, Position, Font, Panels };

enum class TAlign { None, Bottom };

struct TAnchors {
  bool Left = true;
  bool Top = true;
  bool Right = false;
  bool Bottom = false;
};

struct TShiftState {
  bool Shift = false;
  bool Alt = false;
  bool Ctrl = false;
};

struct TFont {
  UnicodeString Name = u"Tahoma";
  int Height = -11;
};

// The backend's window for one control. A peer may exist before its window: the layer asks for
// the window once the parent's exists, and then tells the peer every property once, so that a
// peer needs no state of its own.
class ControlPeer {
 public:
  virtual ~ControlPeer() = default;
  // Shows one changed property, through the hook of that property below.
  virtual void Changed(TProperty what);
  // The parent's window exists (a form has none): create this control's window.
  virtual void CreateHandle() {}
  virtual void SetFocus() {}
  // Panel rectangle of a status bar, in its client coordinates; false while it cannot tell.
  virtual bool GetPanelRect(int /*index*/, TRect& /*rect*/) { return false; }

 protected:
  virtual void ParentChanged() {}
  virtual void BoundsChanged() {}
  virtual void VisibleChanged() {}
  virtual void EnabledChanged() {}
  virtual void TextChanged() {}
  // What only some kinds of control show: font, position, panels.
  virtual void OtherChanged(TProperty) {}
};

class TControl {
 public:
  explicit TControl(TControlKind kind) : kind_(kind) {}
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  TControlKind Kind() const { return kind_; }

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  void SetBounds(int left, int top, int width, int height);

  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  // Caption or text, whichever the control shows.
  const UnicodeString& Text() const { return text_; }
  void SetText(const UnicodeString& text);

  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  // The layout's tab order. Tab follows the order in which siblings were made, which the
  // layout keeps equal to it.
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int order);

  ControlPeer* Peer() const { return peer_.get(); }
  void AttachPeer(std::unique_ptr<ControlPeer> peer);
  // Creates the control's window, and those of its children, unless they exist.
  void CreateHandle();
  bool HandleAllocated() const { return handleAllocated_; }
  void SetFocus();

  // Multiplies position and size by m / d, rounding to nearest.
  virtual void ChangeScale(int m, int d);

  // Follows a new client size of the parent by the control's alignment and anchors.
  void ParentResized(int clientWidth, int clientHeight);

 protected:
  void Notify(TProperty what);
  // Remembers the distances the anchors keep, from the current bounds and parent size.
  void UpdateAnchorRules();

  // The peer, made now if the control has none yet; null without an application.
  ControlPeer* EnsurePeer();

  // Lets a peer report a text the user typed without echoing it back.
  void SetTextFromPeer(const UnicodeString& text) { text_ = text; }

  // Sets the bounds, realigns the children on a size change and runs Resized().
  enum class Realign { All, AlignedOnly };
  void ApplyBounds(int left, int top, int width, int height, bool notifyPeer,
                   Realign realign = Realign::All);
  virtual void Resized() {}

 private:
  TControlKind kind_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  int anchorRight_ = 0, anchorBottom_ = 0;
  TWinControl* parent_ = nullptr;
  bool visible_ = true;
  bool enabled_ = true;
  UnicodeString text_;
  TAnchors anchors_;
  TAlign align_ = TAlign::None;
  int tabOrder_ = -1;
  bool handleAllocated_ = false;
  std::unique_ptr<ControlPeer> peer_;
};

class TWinControl : public TControl {
 public:
  using TControl::TControl;
  ~TWinControl() override;

  const std::vector<TControl*>& Controls() const { return controls_; }
  int ClientWidth() const { return Width(); }
  int ClientHeight() const { return Height(); }

 private:
  friend class TControl;
  std::vector<TControl*> controls_;
};

class TPanel : public TWinControl {
 public:
  TPanel() : TWinControl(TControlKind::Panel) {}
};

class TLabel : public TControl {
 public:
  TLabel() : TControl(TControlKind::Label) {}
};

class TButton : public TWinControl {
 public:
  TButton() : TWinControl(TControlKind::Button) {}
  TNotifyEvent OnClick;
  // Called by the peer when the user presses the button.
  void Click();
};

using TKeyEvent = std::function<void(TObject* sender, std::uint16_t& key, TShiftState shift)>;

class TEdit : public TWinControl {
 public:
  TEdit() : TWinControl(TControlKind::Edit) {}
  TKeyEvent OnKeyDown;
  // Called by the peer for every key-down in the box, system key-downs included.
  void KeyDown(std::uint16_t& key, TShiftState shift);
  void UserEdited(const UnicodeString& text) { SetTextFromPeer(text); }
};

class TStatusBar : public TWinControl {
 public:
  TStatusBar() : TWinControl(TControlKind::StatusBar) {}
  const std::vector<int>& PanelWidths() const { return panelWidths_; }
  void SetPanelWidths(std::vector<int> widths);
  bool SizeGrip() const { return sizeGrip_; }
  void SetSizeGrip(bool grip);
  // Answers the status-bar messages the program sends; 0 when the message fails.
  std::intptr_t Perform(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
  void ChangeScale(int m, int d) override;

 private:
  std::vector<int> panelWidths_;
  bool sizeGrip_ = true;
};

class TProgressBar : public TWinControl {
 public:
  TProgressBar() : TWinControl(TControlKind::ProgressBar) {}
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetRange(int min, int max);
  void SetPosition(int position);

 private:
  int min_ = 0, max_ = 100, position_ = 0;
};

// The platform's timer behind a TTimer; the timer decides when it runs.
class TimerPeer {
 public:
  virtual ~TimerPeer() = default;
  // Runs every ms milliseconds from now, in place of any period running before.
  virtual void Start(unsigned ms) = 0;
  virtual void Stop() = 0;
};

// Not a control: a component the form owns, with no window of its own.
class TTimer {
 public:
  TTimer() = default;
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  TNotifyEvent OnTimer;
  // The peer starts out in the timer's current state.
  void AttachPeer(std::unique_ptr<TimerPeer> peer);
  // Called by the peer each time the interval elapses while enabled.
  void Tick();

 private:
  // Starts, restarts or stops the peer to match; enabling a running timer keeps its period.
  void UpdatePeer();

  bool enabled_ = true;
  unsigned interval_ = 1000;
  std::unique_ptr<TimerPeer> peer_;
  bool peerRunning_ = false;
  unsigned peerInterval_ = 0;
};

enum class TWindowState { Normal, Minimized, Maximized };

class TForm : public TWinControl {
 public:
  TForm();
  ~TForm() override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnResize;

  const UnicodeString& Caption() const { return Text(); }
  void SetCaption(const UnicodeString& caption) { SetText(caption); }
  void SetClientSize(int width, int height);
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);
  TWindowState WindowState = TWindowState::Normal;

  // Creates a component owned by the form; controls get their parent, and their windows when
  // the form's window is created. A timer gets its backend peer at once.
  template <class T>
  T* Create(TWinControl* parent);
  TTimer* CreateTimer();

  // Scales the whole layout, drawn at designPpi, to the screen's density.
  void ScaleFromDesign(int designPpi);
  void ChangeScale(int m, int d) override;

  // Hooks for the backend and the application.
  void DoCreate();
  void DoShow();
  // The window's client area now has this size; the peer already shows it. Only a form with a
  // window reports resizes: the layout's own changes while it is built are not any.
  void ClientResizedByPeer(int width, int height);

 protected:
  void Resized() override;

 private:
  std::vector<std::unique_ptr<TControl>> components_;
  std::vector<std::unique_ptr<TTimer>> timers_;
  TFont font_;
};

template <class T>
T* TForm::Create(TWinControl* parent) {
  auto owned = std::make_unique<T>();
  T* control = owned.get();
  components_.push_back(std::move(owned));
  control->SetParent(parent);
  return control;
}

// Rounds like the platform's MulDiv: to nearest, halves away from zero.
int MulDiv(int number, int numerator, int denominator);

}  // namespace toolkit
