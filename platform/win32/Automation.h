// Crossing into COM automation: the layer's variants to and from VARIANTs, and the layer's
// late-bound objects over IDispatch. Every conversion of the backend goes through here.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "browser/Dispatch.h"
#include "platform/win32/Com.h"
#include "toolkit/KeyPath.h"

namespace platform::win32 {

// A value as a VARIANT: a boolean as VARIANT_BOOL, a text as a BSTR, an object as the IDispatch
// it wraps (objects of another kind raise an error).
Variant ToVariant(const browser::OleVariant& value);

// An argument left out of a call: VT_ERROR with DISP_E_PARAMNOTFOUND.
Variant Omitted();

// A VARIANT as a value, looking through references (VT_BYREF); a null BSTR is the empty text and
// a null object pointer an empty object. A type the program has no use for raises an error.
browser::OleVariant FromVariant(const VARIANT& value);

// One call on a page element reached by name: Item(name, index).member().
using ElementCall = toolkit::ElementStep;

// Told of every member invoked on an element that an Item(name, index) call yielded: the key
// gate replays the donation's focus step on the page that answers it.
class ElementCalls {
 public:
  // Asked before the call is made: false, and it is not (it is still told, as called).
  virtual bool MayCall(const ElementCall& /*call*/) { return true; }
  virtual void ElementCalled(const ElementCall& call) = 0;

 protected:
  ~ElementCalls() = default;
};
// None: nobody is told. It must outlive its time as the observer.
void SetElementCallObserver(ElementCalls* observer);

// Calls Item(name, index).member() through the document chain from the control's object.
void CallElement(const browser::DispatchPtr& control, const ElementCall& call);

// The control's current document is usable: parsed ("interactive" or "complete"), and each
// element the calls name is there. Any failure to tell counts as not yet.
bool DocumentUsable(const browser::DispatchPtr& control, const std::vector<ElementCall>& calls);

// The newest document mode the control has.
inline constexpr int kNewestDocumentMode = 11;

// The document mode of the control's current document when it is the donation page (each
// element the calls name is there); none for another page, or when it cannot tell.
std::optional<int> DonationPageDocumentMode(const browser::DispatchPtr& control,
                                            const std::vector<ElementCall>& calls);

// What the status bar says of a donation page in an older document mode than the control's
// newest, for the program file of that name; empty for the newest.
std::u16string DocumentModeNotice(int mode, const std::u16string& programFile);

// The element with the keyboard focus in the control's current document takes typed text: an
// enabled, writable text input or text area, or editable content. Any failure to tell counts as
// not.
bool FocusTakesText(const browser::DispatchPtr& control);

// One automation object, reached by member name.
class ComDispatchObject : public browser::IDispatchObject {
 public:
  explicit ComDispatchObject(ComPtr<IDispatch> object) : object_(std::move(object)) {}
  browser::DispId GetIDOfName(const toolkit::UnicodeString& name) override;
  // Arguments are passed in call order, which COM wants reversed.
  browser::OleVariant Invoke(browser::DispId member, std::uint16_t flags,
                             const std::vector<browser::OleVariant>& args,
                             bool wantResult) override;
  // Sets a property by its dispatch id.
  void PutProperty(browser::DispId member, const browser::OleVariant& value);
  IDispatch* Interface() const { return object_.Get(); }

 private:
  ComPtr<IDispatch> object_;
  // The names this object's members were looked up by.
  std::map<browser::DispId, toolkit::UnicodeString> names_;
  // Set when an Item(name, index) call yielded this object.
  std::optional<std::pair<toolkit::UnicodeString, std::int32_t>> item_;
};

// The layer's object for an interface; an empty object for a null pointer.
browser::DispatchPtr WrapDispatch(IDispatch* object);

// The layer's invoke flags as COM's.
WORD InvokeFlags(std::uint16_t flags);

}  // namespace platform::win32
