// The objects of the document chain on the GTK engine: the control's dispatch object, the
// document, its "all" and its elements, resolved by name as the control resolves them. What
// their click and focus ask for is carried out in the page by the page they were given.
//
// The donation keeps this late-bound shape on Linux too, rather than an explicit call: the
// program's filter (UPrincipal) names its elements and members through the control's automation
// on both platforms, so the key path records the same steps (KeyPath::StepCalled) from either
// and one donation's code is all there is.
#pragma once

#include <memory>

#include "browser/Dispatch.h"
#include "toolkit/KeyPath.h"

namespace platform::gtk {

// The page the chain reaches: the engine's top document.
class DocumentPage {
 public:
  // A document has been committed since the view was made.
  virtual bool HasDocument() const = 0;
  // Runs an element's click or focus there.
  virtual void Perform(const toolkit::ElementStep& step) = 0;

 protected:
  ~DocumentPage() = default;
};

// The chain fails with an error once the page is gone.
browser::DispatchPtr NewControlDispatch(std::weak_ptr<DocumentPage> page);

}  // namespace platform::gtk
