// The objects of the document chain on the GTK engine: the control's dispatch object, the
// document, its "all" and its elements, resolved by name as the control resolves them. What
// their click and focus ask for is carried out in the page by the page's channel.
#pragma once

#include <memory>

#include "browser/Dispatch.h"

namespace platform::gtk {

class PageChannel;

browser::DispatchPtr NewControlDispatch(std::weak_ptr<PageChannel> channel);

}  // namespace platform::gtk
