#include "toolkit/ButtonNames.h"

#include "toolkit/Translate.h"

namespace toolkit {

std::optional<ButtonName> ButtonNameFor(const UnicodeString& caption) {
  ButtonName named;
  if (caption == u"...") {
    named.name = Tr(u"Open the address");
    named.tooltip = Tr(u"Open the address in the box (Enter)");
  } else if (caption == u"<<") {
    named.name = Tr(u"Back");
    // Translators: the keys' names as the desktop's keyboard shows them.
    named.tooltip = Tr(u"Back to the previous page (Alt+Left)");
  } else if (caption == u">>") {
    named.name = Tr(u"Forward");
    // Translators: the keys' names as the desktop's keyboard shows them.
    named.tooltip = Tr(u"Forward to the next page (Alt+Right)");
  } else {
    return std::nullopt;
  }
  return named;
}

}  // namespace toolkit
