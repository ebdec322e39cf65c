#include "platform/gtk/FilterBracket.h"

#include <algorithm>
#include <vector>

#include "platform/gtk/HeldKeys.h"
#include "platform/gtk/PageChannel.h"

namespace platform::gtk {
namespace {

// More than this many keys without an Enter is not an access key being typed: none is kept.
constexpr std::size_t kMostHanded = 512;

struct FilterState {
  bool active = false;
  const GdkEvent* key = nullptr;
  GtkWidget* keyPage = nullptr;
  bool enter = false;
  GtkWidget* enterTarget = nullptr;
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
  state.enterTarget = enter ? page : nullptr;
  state.typedAt = typedAt;
}

void FinishFilteredMessage(bool keyDelivered) {
  FilterState& state = Filter();
  state.active = false;
  if (keyDelivered && state.keyPage) {
    HeldKeys& keys = TheKeys();
    if (state.enter) {
      // Handed to the page: never given again, whatever becomes of it.
      keys.handed.clear();
      keys.handedTooMany = false;
    } else if (keys.handed.size() < kMostHanded) {
      keys.handed.emplace_back(OwnedEvent(gdk_event_copy(state.key)), StrokeOf(*state.key));
    } else {
      keys.handedTooMany = true;
    }
  }
  state.key = nullptr;
  state.keyPage = nullptr;
  GtkWidget* target = keyDelivered ? state.enterTarget : nullptr;
  state.enterTarget = nullptr;
  for (PageChannel* channel : std::vector<PageChannel*>(state.channels)) {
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
