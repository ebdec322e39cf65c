/*
 * Keeps one program-wide record of the message now in the application's filter.
 * BeginFilteredMessage fills it; FinishFilteredMessage closes it, updates the kept copies of
 * handed keys and then tells every joined channel. The two calls belong in pairs, and the key
 * event must stay alive between them, because only its address is kept.
 */
#include "platform/gtk/FilterBracket.h"

#include <algorithm>
#include <vector>

#include "platform/gtk/HeldKeys.h"
#include "platform/gtk/PageChannel.h"

namespace platform::gtk {
namespace {

struct FilterState {
  bool active = false;
  const GdkEvent* key = nullptr;
  GtkWidget* keyPage = nullptr;
  bool enter = false;
  std::uint32_t typedAt = 0;
  std::vector<PageChannel*> channels;
};

FilterState& Filter() {
  static FilterState state;
  return state;
}

}  // namespace

void BeginFilteredMessage(const GdkEvent* key, GtkWidget* page, bool enter, std::uint32_t typedAt) {
  FilterState& state = Filter();
  state.active = true;
  state.key = key;
  state.keyPage = page;
  state.enter = enter;
  state.typedAt = typedAt;
}

void FinishFilteredMessage(bool keyDelivered) {
  FilterState& state = Filter();
  state.active = false;
  // The page the Enter went to, if it went on.
  GtkWidget* target = keyDelivered && state.enter ? state.keyPage : nullptr;
  if (keyDelivered && state.keyPage) {
    HeldKeys& keys = TheKeys();
    if (state.enter) {
      // Handed to the page: never given again, whatever becomes of it.
      keys.ForgetHanded();
    } else {
      keys.KeepHanded(*state.key);
    }
  }
  state.key = nullptr;
  state.keyPage = nullptr;
  // Walks a copy, so that a channel joining or leaving during the call does not invalidate the
  // loop.
  for (PageChannel* channel : std::vector<PageChannel*>(state.channels)) {
    // True just for the channel whose view received the Enter; the others are told the filter is
    // done.
    channel->FinishFilteredMessage(target && target == GTK_WIDGET(channel->View()), state.typedAt);
  }
}

bool InsideFilter() {
  return Filter().active;
}

void JoinBracket(PageChannel* channel) {
  Filter().channels.push_back(channel);
}

void LeaveBracket(PageChannel* channel) {
  auto& channels = Filter().channels;
  channels.erase(std::remove(channels.begin(), channels.end(), channel), channels.end());
}

}  // namespace platform::gtk
