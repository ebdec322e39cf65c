// The platform this build runs on, chosen when the program is built.
#pragma once

#include <memory>

#include "toolkit/Application.h"

namespace platform {

std::unique_ptr<toolkit::Backend> CreateBackend();

}  // namespace platform
