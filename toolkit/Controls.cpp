/*
 * Keeps geometry, text and flags in the controls themselves and mirrors changes to peers. A setter
 * stores the new value and then calls Notify, which passes on only the property's name, so the
 * storing has to come first. Size changes run through ApplyBounds, which lays out the children by
 * their alignment or recorded edge distances before Resized runs. The lists of children do not own
 * them: a form owns the components and timers made through it and destroys them in its destructor.
 */
#include "toolkit/Controls.h"

#include <algorithm>
#include <cstdlib>

#include "toolkit/Application.h"

namespace toolkit {

// Multiplies in 64 bits, so the product of two ints cannot overflow. MulDiv(-11, 144, 96) gives
// -1584 / 96 = -16 remainder -48; twice 48 reaches 96, so the result moves away from zero to -17.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const long long product = static_cast<long long>(number) * numerator;
  long long quotient = product / denominator;
  const long long remainder = product % denominator;
  if (2 * std::llabs(remainder) >= std::llabs(static_cast<long long>(denominator))) {
    // The sign comes from the operands because the quotient may have been cut to 0: MulDiv(-1, 1,
    // 2) must step to -1, not 1.
    quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
  }
  return static_cast<int>(quotient);
}

void ControlPeer::Changed(TProperty what) {
  switch (what) {
    case TProperty::Parent:
      ParentChanged();
      break;
    case TProperty::Bounds:
      BoundsChanged();
      break;
    case TProperty::Visible:
      VisibleChanged();
      break;
    case TProperty::Enabled:
      EnabledChanged();
      break;
    case TProperty::Text:
      TextChanged();
      break;
    default:
      OtherChanged(what);
      break;
  }
}

TControl::~TControl() {
  // peer_ is still alive here, so the peer is told of the lost parent before it is destroyed.
  SetParent(nullptr);
}

void TControl::Notify(TProperty what) {
  if (peer_) peer_->Changed(what);
}

void TControl::AttachPeer(std::unique_ptr<ControlPeer> peer) {
  peer_ = std::move(peer);
}

ControlPeer* TControl::EnsurePeer() {
  if (!peer_ && Application) peer_ = Application->Platform().CreatePeer(*this);
  return peer_.get();
}

void TControl::CreateHandle() {
  if (!handleAllocated_) {
    ControlPeer* peer = EnsurePeer();
    if (!peer) return;
    peer->CreateHandle();
    // Set before the properties are sent, so code a hook calls back into already sees the window
    // as allocated.
    handleAllocated_ = true;
    for (TProperty what : {TProperty::Parent, TProperty::Bounds, TProperty::Font, TProperty::Text,
                           TProperty::Enabled, TProperty::Position, TProperty::Panels}) {
      peer->Changed(what);
    }
    // A form shows when the application displays it, not when its window is made.
    if (kind_ != TControlKind::Form) peer->Changed(TProperty::Visible);
  }
  // Runs even when this window existed already, so a second call creates windows for children
  // added since the first.
  if (auto* container = dynamic_cast<TWinControl*>(this)) {
    for (TControl* child : container->Controls()) child->CreateHandle();
  }
}

void TControl::SetFocus() {
  if (peer_ && handleAllocated_) peer_->SetFocus();
}

// The fields are stored before the peer is told, so a peer that reports the same bounds back ends
// at the equality test. Anchor distances are left alone here; callers that mean to change them do
// so themselves.
void TControl::ApplyBounds(int left, int top, int width, int height, bool notifyPeer,
                           Realign realign) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const bool resized = width != width_ || height != height_;
  left_ = left, top_ = top, width_ = width, height_ = height;
  if (notifyPeer) Notify(TProperty::Bounds);
  if (!resized) return;
  if (auto* container = dynamic_cast<TWinControl*>(this)) {
    for (TControl* child : container->Controls()) {
      if (realign == Realign::All || child->Align() != TAlign::None) {
        child->ParentResized(width, height);
      }
    }
  }
  // The children are in place by now, so a resize handler sees the finished layout.
  Resized();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  ApplyBounds(left, top, width, height, true);
  UpdateAnchorRules();
}

void TControl::UpdateAnchorRules() {
  if (!parent_) return;
  anchorRight_ = parent_->ClientWidth() - (left_ + width_);
  anchorBottom_ = parent_->ClientHeight() - (top_ + height_);
}

// Works from the recorded distances, not the previous parent size. A child at left 10, width 300
// in a parent 400 wide has anchorRight_ 90; at 500 the right edge is 410, giving width 400 with
// both side anchors, or left 110 with Right alone. As the distance is not rewritten, a width
// clamped to 0 in a tiny parent returns to 300 at 400.
void TControl::ParentResized(int clientWidth, int clientHeight) {
  if (align_ == TAlign::Bottom) {
    ApplyBounds(0, clientHeight - height_, clientWidth, height_, true);
    return;
  }
  int left = left_, top = top_, width = width_, height = height_;
  const int right = clientWidth - anchorRight_;
  const int bottom = clientHeight - anchorBottom_;
  if (anchors_.Right) {
    if (anchors_.Left) {
      width = std::max(0, right - left);
    } else {
      left = right - width;
    }
  }
  if (anchors_.Bottom) {
    if (anchors_.Top) {
      height = std::max(0, bottom - top);
    } else {
      top = bottom - height;
    }
  }
  ApplyBounds(left, top, width, height, true);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) {
    auto& siblings = parent_->controls_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  if (parent_) {
    parent_->controls_.push_back(this);
    // The distances to the old parent's edges mean nothing in the new one.
    UpdateAnchorRules();
  }
  Notify(TProperty::Parent);
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Notify(TProperty::Visible);
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Notify(TProperty::Enabled);
}

void TControl::SetText(const UnicodeString& text) {
  // text_ also holds what the user typed, so putting an earlier text back over an edit counts as a
  // change.
  if (text == text_) return;
  text_ = text;
  Notify(TProperty::Text);
}

void TControl::SetAnchors(TAnchors anchors) {
  anchors_ = anchors;
  // Measured from the current bounds, so new anchors do not move the control until the parent is
  // resized.
  UpdateAnchorRules();
}

void TControl::SetAlign(TAlign align) {
  align_ = align;
  if (parent_) ParentResized(parent_->ClientWidth(), parent_->ClientHeight());
}

void TControl::SetTabOrder(int order) {
  tabOrder_ = order;
}

void TControl::ChangeScale(int m, int d) {
  // Children first, so that realigning them against the new parent size finds scaled rules.
  if (auto* container = dynamic_cast<TWinControl*>(this)) {
    for (TControl* child : container->Controls()) child->ChangeScale(m, d);
  }
  // Scaled rather than measured again: the parent still has its unscaled size while its children
  // are being scaled.
  anchorRight_ = MulDiv(anchorRight_, m, d);
  anchorBottom_ = MulDiv(anchorBottom_, m, d);
  // Anchored children were scaled themselves; only aligned ones follow the new size.
  ApplyBounds(MulDiv(left_, m, d), MulDiv(top_, m, d), MulDiv(width_, m, d), MulDiv(height_, m, d),
              true, Realign::AlignedOnly);
}

TWinControl::~TWinControl() {
  // Iterates over a copy because SetParent erases the child from controls_. This cannot wait for
  // the base destructor, as controls_ is gone by then.
  for (TControl* child : std::vector<TControl*>(controls_)) child->SetParent(nullptr);
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

void TEdit::KeyDown(std::uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TStatusBar::SetPanelWidths(std::vector<int> widths) {
  panelWidths_ = std::move(widths);
  Notify(TProperty::Panels);
}

void TStatusBar::SetSizeGrip(bool grip) {
  if (grip == sizeGrip_) return;
  sizeGrip_ = grip;
  Notify(TProperty::Panels);
}

std::intptr_t TStatusBar::Perform(std::uint32_t message, std::uintptr_t wParam,
                                  std::intptr_t lParam) {
  // lParam carries the address of the TRect to fill and wParam the panel index, so a zero lParam
  // is refused before the cast.
  if (message != SbGetRect || lParam == 0 || !Peer()) return 0;
  auto* rect = reinterpret_cast<TRect*>(lParam);
  return Peer()->GetPanelRect(static_cast<int>(wParam), *rect) ? 1 : 0;
}

void TStatusBar::ChangeScale(int m, int d) {
  TWinControl::ChangeScale(m, d);
  for (int& width : panelWidths_) width = MulDiv(width, m, d);
  Notify(TProperty::Panels);
}

void TProgressBar::SetRange(int min, int max) {
  min_ = min, max_ = max;
  // A new range is announced as Position too; there is no separate property for it.
  Notify(TProperty::Position);
}

void TProgressBar::SetPosition(int position) {
  position_ = position;
  Notify(TProperty::Position);
}

TTimer::~TTimer() = default;

void TTimer::AttachPeer(std::unique_ptr<TimerPeer> peer) {
  peer_ = std::move(peer);
  // A new peer has not been started, whatever the previous one was doing; clearing this makes
  // UpdatePeer start it if the timer is enabled.
  peerRunning_ = false;
  UpdatePeer();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdatePeer();
}

void TTimer::SetInterval(unsigned ms) {
  if (ms == interval_) return;
  interval_ = ms;
  UpdatePeer();
}

// An interval of 0 stops the peer even while the timer is enabled. Going from 1000 to 250 calls
// Start again without a Stop, since Start replaces the running period.
void TTimer::UpdatePeer() {
  if (!peer_) return;
  const bool run = enabled_ && interval_ > 0;
  if (run && (!peerRunning_ || peerInterval_ != interval_)) {
    peer_->Start(interval_);
    peerRunning_ = true;
    peerInterval_ = interval_;
  } else if (!run && peerRunning_) {
    peerRunning_ = false;
    peer_->Stop();
  }
}

void TTimer::Tick() {
  // The sender is null because a timer is not a TControl.
  if (enabled_ && OnTimer) OnTimer(nullptr);
}

TForm::TForm() : TWinControl(TControlKind::Form) {}

TForm::~TForm() {
  // Children before their parents, the reverse of creation.
  timers_.clear();
  while (!components_.empty()) components_.pop_back();
}

TTimer* TForm::CreateTimer() {
  auto timer = std::make_unique<TTimer>();
  TTimer* raw = timer.get();
  timers_.push_back(std::move(timer));
  if (Application) raw->AttachPeer(Application->Platform().CreateTimerPeer(*raw));
  return raw;
}

void TForm::SetClientSize(int width, int height) {
  SetBounds(Left(), Top(), width, height);
}

void TForm::ClientResizedByPeer(int width, int height) {
  // The peer is not notified, as the size came from it; the children are still laid out.
  ApplyBounds(Left(), Top(), width, height, false);
}

void TForm::Resized() {
  if (OnResize && HandleAllocated()) OnResize(this);
}

void TForm::SetFont(const TFont& font) {
  font_ = font;
  Notify(TProperty::Font);
}

// No record of the scaling is kept, so a second call would scale the layout again. From 96 to 144
// a width of 100 becomes 150.
void TForm::ScaleFromDesign(int designPpi) {
  const int ppi = Application ? Application->Platform().ScreenPixelsPerInch() : designPpi;
  if (ppi > 0 && ppi != designPpi) ChangeScale(ppi, designPpi);
}

void TForm::ChangeScale(int m, int d) {
  font_.Height = MulDiv(font_.Height, m, d);
  Notify(TProperty::Font);
  TWinControl::ChangeScale(m, d);
}

void TForm::DoCreate() {
  // Without an Application the handler does not run, whereas DoShow calls its handler directly.
  if (OnCreate && Application) Application->Guard([this] { OnCreate(this); });
}

void TForm::DoShow() {
  if (OnShow) OnShow(this);
}

}  // namespace toolkit
