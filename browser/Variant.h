// Automation values as the browser control hands them over, and their conversion to text.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "toolkit/Types.h"

namespace browser {

using toolkit::UnicodeString;

class IDispatchObject;
using DispatchPtr = std::shared_ptr<IDispatchObject>;

struct VarEmpty {
  friend bool operator==(VarEmpty, VarEmpty) = default;
};
struct VarNull {
  friend bool operator==(VarNull, VarNull) = default;
};

using OleVariant = std::variant<VarEmpty, VarNull, bool, std::int32_t, std::int64_t, double,
                                UnicodeString, DispatchPtr>;

// Text of a variant: a text unchanged, empty gives empty, an integer its decimal digits, any
// other number its usual form, a boolean True/False; a null or an object raises an error.
UnicodeString VarToText(const OleVariant& value);

// The usual text form of a floating-point number: 15 significant digits, exponent as in 1E20.
UnicodeString FloatToText(double value);

}  // namespace browser
