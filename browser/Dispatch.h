// Late binding to the page's objects: members are looked up by name and invoked at call time,
// the way automation reaches the document of the browser control.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "browser/Variant.h"

namespace browser {

using DispId = std::int32_t;

inline constexpr std::uint16_t DispatchMethod = 1;
inline constexpr std::uint16_t DispatchPropertyGet = 2;

class IDispatchObject {
 public:
  virtual ~IDispatchObject() = default;
  // Raises an error when the object has no member of that name.
  virtual DispId GetIDOfName(const UnicodeString& name) = 0;
  // Arguments in call order; raises an error when the object refuses the call.
  virtual OleVariant Invoke(DispId member, std::uint16_t flags, const std::vector<OleVariant>& args,
                            bool wantResult) = 0;
};

// Resolves name on object and invokes it.
OleVariant LateInvoke(const DispatchPtr& object, const UnicodeString& name, std::uint16_t flags,
                      const std::vector<OleVariant>& args = {}, bool wantResult = true);

// The object a link of a chain yielded; raises an error when it yielded none.
DispatchPtr ObjectOf(const OleVariant& value, const UnicodeString& link);

// Member names match regardless of the case of their ASCII letters, as automation matches them.
bool SameMemberName(std::u16string_view a, std::u16string_view b);

}  // namespace browser
