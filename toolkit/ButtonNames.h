// The layout's buttons are captioned with signs ("...", "<<", ">>"), which a screen reader reads
// out as signs. Each gets a name to be read instead and a tooltip that says what it does and its
// key; the captions stay as the layout has them.
#pragma once

#include <optional>

#include "toolkit/Types.h"

namespace toolkit {

struct ButtonName {
  UnicodeString name;
  UnicodeString tooltip;
};

// In the desktop's language; none for a caption that says what it does itself.
std::optional<ButtonName> ButtonNameFor(const UnicodeString& caption);

}  // namespace toolkit
