#include "browser/Dispatch.h"

namespace browser {

OleVariant LateInvoke(const DispatchPtr& object, const UnicodeString& name, std::uint16_t flags,
                      const std::vector<OleVariant>& args, bool wantResult) {
  if (!object) throw toolkit::Exception(u"No object to call " + name + u" on");
  const DispId member = object->GetIDOfName(name);
  return object->Invoke(member, flags, args, wantResult);
}

DispatchPtr ObjectOf(const OleVariant& value, const UnicodeString& link) {
  if (const auto* object = std::get_if<DispatchPtr>(&value); object && *object) return *object;
  throw toolkit::Exception(link + u" is not an object");
}

}  // namespace browser
