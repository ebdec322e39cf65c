/*
 * Carries key events through the gate. GateTakes offers it copies, ReleaseHeld sends the held ones
 * down the road in order, and a single timer lets them go once the gate's deadline has passed.
 * Separately, copies of keys already handed to the page are kept until they are taken or
 * forgotten. All of this works on the one set that TheKeys returns.
 */
#include "platform/gtk/HeldKeys.h"

#include <algorithm>
#include <chrono>

#include "platform/gtk/Browser.h"
#include "platform/gtk/Notice.h"
#include "platform/gtk/PageChannel.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

using toolkit::Tr;

toolkit::KeyStroke StrokeOf(const GdkEvent& event) {
  return {event.type == GDK_KEY_PRESS, event.key.hardware_keycode, event.key.time};
}

namespace {

// More than this many keys without an Enter is not an access key being typed: none is kept.
constexpr std::size_t kMostHanded = 512;

}  // namespace

void HeldKeys::KeepHanded(const GdkEvent& key) {
  if (handed_.size() < kMostHanded) {
    handed_.emplace_back(OwnedEvent(gdk_event_copy(&key)), StrokeOf(key));
  } else {
    // From the 513th key on, TakeHanded gives an empty list rather than the first 512.
    handedTooMany_ = true;
  }
}

void HeldKeys::ForgetHanded() {
  handed_.clear();
  handedTooMany_ = false;
}

Handed HeldKeys::TakeHanded() {
  Handed taken;
  if (!handedTooMany_) taken.swap(handed_);
  ForgetHanded();
  return taken;
}

HeldKeys& TheKeys() {
  static HeldKeys keys;
  return keys;
}

Gate::Clock::time_point Now() {
  return Gate::Clock::now();
}

void ReleaseHeld() {
  HeldKeys& keys = TheKeys();
  ScheduleBound();
  // Sending a key may lead back here; the inner call leaves the rest to the loop already running,
  // which keeps the keys in order.
  if (keys.releasing) return;
  keys.releasing = true;
  while (auto event = keys.gate.NextReleased()) {
    GdkEvent* key = event->get();
    // Keys held while a dialog was up were addressed to it; they were typed for the page.
    if (keys.pageWindow && key->key.window != keys.pageWindow.get()) {
      // The event owns a reference to its window and drops it when freed, so the old one is
      // released and a new one taken.
      if (key->key.window) g_object_unref(key->key.window);
      key->key.window = GDK_WINDOW(g_object_ref(keys.pageWindow.get()));
    }
    if (keys.road) keys.road(key);
  }
  keys.releasing = false;
}

namespace {

gboolean BoundReached(gpointer) {
  HeldKeys& keys = TheKeys();
  // This source ends by its return value; its id is dropped first so that ScheduleBound does not
  // remove it as well.
  keys.bound.Forget();
  const bool arriving = keys.arriving && keys.arriving();
  if (keys.gate.AtBound(Now(), InModalLoop(), arriving)) {
    ShowNotice(Tr("The page did not answer in time; the keys typed meanwhile went on to it."));
    // Into the access-key field, when the page has one by now.
    if (keys.beforeRelease) keys.beforeRelease();
    ReleaseHeld();
  } else {
    ScheduleBound();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void ScheduleBound() {
  HeldKeys& keys = TheKeys();
  keys.bound.Reset();
  const auto deadline = keys.gate.Deadline();
  if (!deadline) return;
  // Rounded up, so that the timer does not fire short of the deadline: 1.2 ms left waits 2 ms, and
  // a deadline already past waits 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Now());
  keys.bound = GSourceId(g_timeout_add(static_cast<guint>(std::max<long long>(wait.count(), 0)),
                                       BoundReached, nullptr));
}

void SetEventRoad(EventRoad road) {
  TheKeys().road = std::move(road);
}

bool KeysWaiting() {
  return TheKeys().gate.Holding();
}

bool GateTakes(GdkEvent* event, GtkWidget* pageWithFocus, bool inDialog) {
  if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return false;
  Gate& gate = TheKeys().gate;
  if (!gate.Holding()) return false;
  // The gate gets a copy because the caller still owns the event. An empty result means the gate
  // kept it; otherwise the returned copy is freed and the caller's event goes on.
  auto passed = gate.Offer(OwnedEvent(gdk_event_copy(event)), StrokeOf(*event),
                           pageWithFocus != nullptr, inDialog);
  return !passed;
}

}  // namespace platform::gtk
