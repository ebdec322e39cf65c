/*
 * Calls members of late-bound objects by name and throws on a missing object, so a chain
 * alternating LateInvoke and ObjectOf stops at the first link that yields none.
 */
#include "browser/Dispatch.h"

#include <algorithm>

namespace browser {

OleVariant LateInvoke(const DispatchPtr& object, const UnicodeString& name, std::uint16_t flags,
                      const std::vector<OleVariant>& args, bool wantResult) {
  if (!object) throw toolkit::Exception(u"No object to call " + name + u" on");
  const DispId member = object->GetIDOfName(name);
  return object->Invoke(member, flags, args, wantResult);
}

DispatchPtr ObjectOf(const OleVariant& value, const UnicodeString& link) {
  // A variant holding a null pointer fails just like one holding another type.
  if (const auto* object = std::get_if<DispatchPtr>(&value); object && *object) return *object;
  throw toolkit::Exception(link + u" is not an object");
}

bool SameMemberName(std::u16string_view a, std::u16string_view b) {
  // Folds only A to Z; accented letters must match exactly.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

}  // namespace browser
