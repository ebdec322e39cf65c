/*
 * Converts values between the layer's variants and COM's VARIANTs and makes late-bound calls on
 * COM objects, with helpers on top that walk a web page's document. A call turns its arguments
 * with ToVariant, goes through IDispatch, has a failure raised by CheckInvoke and its result read
 * by FromVariant, which wraps a returned object so that it can be called in turn. A name must have
 * been looked up with GetIDOfName before Invoke on the same object can recognise it as Item or
 * focus. Objects yielded by Item remember their name and index, and calls on them are reported to
 * one observer shared by the whole process.
 */
#include "platform/win32/Automation.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>

#include "toolkit/Translate.h"

namespace platform::win32 {

using browser::DispatchPtr;
using browser::OleVariant;
using toolkit::Exception;
using toolkit::UnicodeString;

static_assert(browser::DispatchMethod == DISPATCH_METHOD);
static_assert(browser::DispatchPropertyGet == DISPATCH_PROPERTYGET);

namespace {

// The length comes from the BSTR itself, not from a terminator, so a text with a null character
// inside is kept whole. The BSTR is copied and stays the caller's to free.
UnicodeString TextOf(BSTR text) {
  if (!text) return {};
  return UnicodeString(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

// Looks through VT_BYREF; VT_BYREF | VT_VARIANT may nest once more.
VARIANT Dereferenced(const VARIANT& value) {
  VARIANT plain;
  VariantInit(&plain);
  // A plain value comes back as a bitwise copy, so a text or object in it still belongs to the
  // original, which must outlive the copy.
  if (!(V_VT(&value) & VT_BYREF)) return value;
  // With the flag taken off, the rest is the type pointed at: VT_BYREF | VT_I4 is 0x4003 and
  // leaves 3, VT_I4.
  const VARTYPE type = V_VT(&value) & ~VT_BYREF;
  if (!V_BYREF(&value)) throw Exception(u"A variant refers to nothing");
  switch (type) {
    case VT_VARIANT:
      return Dereferenced(*V_VARIANTREF(&value));
    case VT_BOOL:
      V_BOOL(&plain) = *V_BOOLREF(&value);
      break;
    case VT_I1:
      V_I1(&plain) = *V_I1REF(&value);
      break;
    case VT_UI1:
      V_UI1(&plain) = *V_UI1REF(&value);
      break;
    case VT_I2:
      V_I2(&plain) = *V_I2REF(&value);
      break;
    case VT_UI2:
      V_UI2(&plain) = *V_UI2REF(&value);
      break;
    case VT_I4:
      V_I4(&plain) = *V_I4REF(&value);
      break;
    case VT_UI4:
      V_UI4(&plain) = *V_UI4REF(&value);
      break;
    case VT_INT:
      V_INT(&plain) = *V_INTREF(&value);
      break;
    case VT_UINT:
      V_UINT(&plain) = *V_UINTREF(&value);
      break;
    case VT_I8:
      V_I8(&plain) = *V_I8REF(&value);
      break;
    case VT_UI8:
      V_UI8(&plain) = *V_UI8REF(&value);
      break;
    case VT_R4:
      V_R4(&plain) = *V_R4REF(&value);
      break;
    case VT_R8:
      V_R8(&plain) = *V_R8REF(&value);
      break;
    case VT_BSTR:
      V_BSTR(&plain) = *V_BSTRREF(&value);
      break;
    case VT_DISPATCH:
      V_DISPATCH(&plain) = *V_DISPATCHREF(&value);
      break;
    case VT_UNKNOWN:
      V_UNKNOWN(&plain) = *V_UNKNOWNREF(&value);
      break;
    case VT_ERROR:
      V_ERROR(&plain) = *V_ERRORREF(&value);
      break;
    default:
      // Types without a case, such as dates, currency and arrays, end here instead of being read
      // through the wrong union member.
      throw Exception(u"Unsupported variant reference type " +
                      toolkit::Utf8ToUnicode(std::to_string(type)));
  }
  // The copy borrows what the reference points at; it is read, never cleared.
  V_VT(&plain) = type;
  return plain;
}

}  // namespace

Variant ToVariant(const OleVariant& value) {
  Variant result;
  VARIANT* v = result.Get();
  struct Visitor {
    VARIANT* v;
    void operator()(browser::VarEmpty) const { V_VT(v) = VT_EMPTY; }
    void operator()(browser::VarNull) const { V_VT(v) = VT_NULL; }
    void operator()(bool b) const {
      V_VT(v) = VT_BOOL;
      // VARIANT_TRUE is -1, all bits set, so the bool's own 1 must not be stored in its place.
      V_BOOL(v) = b ? VARIANT_TRUE : VARIANT_FALSE;
    }
    void operator()(std::int32_t i) const {
      V_VT(v) = VT_I4;
      V_I4(v) = i;
    }
    void operator()(std::int64_t i) const {
      V_VT(v) = VT_I8;
      V_I8(v) = i;
    }
    void operator()(double d) const {
      V_VT(v) = VT_R8;
      V_R8(v) = d;
    }
    void operator()(const UnicodeString& s) const {
      // The text is made before the type is set: if making it throws, the VARIANT is not marked as
      // a BSTR while its pointer was never written.
      V_BSTR(v) = Bstr(s).Release();
      V_VT(v) = VT_BSTR;
    }
    void operator()(const DispatchPtr& object) const {
      IDispatch* target = nullptr;
      if (object) {
        auto* com = dynamic_cast<ComDispatchObject*>(object.get());
        if (!com) throw Exception(u"The object cannot be passed to automation");
        target = com->Interface();
      }
      // The VARIANT holds a reference of its own, which clearing it gives back, so the count goes
      // up here. An empty object crosses as VT_DISPATCH with a null pointer, not as VT_EMPTY.
      if (target) target->AddRef();
      V_VT(v) = VT_DISPATCH;
      V_DISPATCH(v) = target;
    }
  };
  std::visit(Visitor{v}, value);
  return result;
}

Variant Omitted() {
  Variant result;
  V_VT(result.Get()) = VT_ERROR;
  V_ERROR(result.Get()) = DISP_E_PARAMNOTFOUND;
  return result;
}

OleVariant FromVariant(const VARIANT& original) {
  // This is a borrowed view of the original and is not cleared here; clearing it would free a text
  // or release an object that the original still owns.
  const VARIANT value = Dereferenced(original);
  switch (V_VT(&value)) {
    case VT_EMPTY:
      return browser::VarEmpty{};
    case VT_NULL:
      return browser::VarNull{};
    case VT_BOOL:
      // Anything but zero counts as true, so an object that stores 1 instead of VARIANT_TRUE is
      // still understood.
      return V_BOOL(&value) != VARIANT_FALSE;
    case VT_I1:
      return std::int32_t{V_I1(&value)};
    case VT_UI1:
      return std::int32_t{V_UI1(&value)};
    case VT_I2:
      return std::int32_t{V_I2(&value)};
    case VT_UI2:
      return std::int32_t{V_UI2(&value)};
    case VT_I4:
      return std::int32_t{V_I4(&value)};
    case VT_INT:
      return std::int32_t{V_INT(&value)};
    case VT_UI4:
      // Unsigned 32-bit values are widened because their upper half does not fit an int32:
      // 4294967295 would otherwise turn into -1.
      return std::int64_t{V_UI4(&value)};
    case VT_UINT:
      return std::int64_t{V_UINT(&value)};
    case VT_I8:
      return std::int64_t{V_I8(&value)};
    case VT_UI8:
      // Values above INT64_MAX go to a double, which keeps their size but not every digit:
      // 18446744073709551615 becomes 18446744073709551616.
      if (V_UI8(&value) > static_cast<ULONGLONG>(INT64_MAX))
        return static_cast<double>(V_UI8(&value));
      return static_cast<std::int64_t>(V_UI8(&value));
    case VT_R4:
      return static_cast<double>(V_R4(&value));
    case VT_R8:
      return V_R8(&value);
    case VT_BSTR:
      return TextOf(V_BSTR(&value));
    case VT_DISPATCH:
      return WrapDispatch(V_DISPATCH(&value));
    case VT_UNKNOWN: {
      if (!V_UNKNOWN(&value)) return DispatchPtr();
      ComPtr<IDispatch> object;
      // The layer calls objects only through IDispatch, so an unknown interface is asked for it;
      // one without it raises an error here rather than at a later call.
      if (FAILED(V_UNKNOWN(&value)->QueryInterface(IID_IDispatch,
                                                   reinterpret_cast<void**>(object.Put())))) {
        throw Exception(u"The object has no automation interface");
      }
      return WrapDispatch(object.Get());
    }
    default:
      throw Exception(u"Unsupported variant type " +
                      toolkit::Utf8ToUnicode(std::to_string(V_VT(&value))));
  }
}

DispatchPtr WrapDispatch(IDispatch* object) {
  if (!object) return DispatchPtr();
  return std::make_shared<ComDispatchObject>(ComPtr<IDispatch>(object));
}

// Copies the two known bits and drops the others, so method and property get together give 1 | 2 =
// 3. Setting a property does not pass through here: PutProperty gives COM its flag directly.
WORD InvokeFlags(std::uint16_t flags) {
  WORD result = 0;
  if (flags & browser::DispatchMethod) result |= DISPATCH_METHOD;
  if (flags & browser::DispatchPropertyGet) result |= DISPATCH_PROPERTYGET;
  return result;
}

browser::DispId ComDispatchObject::GetIDOfName(const UnicodeString& name) {
  Bstr text(name);
  LPOLESTR names[] = {text.Get()};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) throw Exception(u"Unknown name " + name + u": " + HResultText(hr));
  // Invoke receives only the id, so the name is kept for it to recognise Item and focus and to
  // tell the observer which member was called. Looking up another spelling with the same id
  // replaces the name.
  names_[id] = name;
  return id;
}

namespace {

// Returns a reference to the pointer, so that SetElementCallObserver can assign through it. The
// observer is not owned.
ElementCalls*& ElementCallObserver() {
  static ElementCalls* observer = nullptr;
  return observer;
}

// Turns a failed Invoke into an error, with the object's own description when it gave one.
void CheckInvoke(HRESULT hr, EXCEPINFO& info, UnicodeString what) {
  UnicodeString description;
  // An object may put off filling in its error texts until asked, so this has to run before the
  // description is read.
  if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
  if (info.bstrDescription) description = TextOf(info.bstrDescription);
  // The caller of Invoke owns these strings. They are freed on success too, after the description
  // has been copied; SysFreeString accepts null.
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
  if (SUCCEEDED(hr)) return;
  throw Exception(what + u": " + (description.empty() ? HResultText(hr) : description));
}

}  // namespace

OleVariant ComDispatchObject::Invoke(browser::DispId member, std::uint16_t flags,
                                     const std::vector<OleVariant>& args, bool wantResult) {
  std::vector<Variant> owned;
  owned.reserve(args.size());
  // Item(name, index) is stored as index, then name, since COM reads the array from the last
  // argument to the first.
  for (auto it = args.rbegin(); it != args.rend(); ++it) owned.push_back(ToVariant(*it));
  // Variant is one VARIANT and nothing more, so the vector is the array DISPPARAMS wants.
  static_assert(sizeof(Variant) == sizeof(VARIANT));
  DISPPARAMS params = {owned.empty() ? nullptr : owned.front().Get(), nullptr,
                       static_cast<UINT>(owned.size()), 0};
  Variant result;
  EXCEPINFO info = {};
  UINT argError = 0;
  const auto name = names_.find(member);
  // Only an element that came from Item, called by a name looked up on this same object, concerns
  // the observer. When it refuses, the object is not called and the caller gets an empty value,
  // with no error.
  if (item_ && name != names_.end() && ElementCallObserver()) {
    const ElementCall call{item_->first, item_->second, name->second};
    if (!ElementCallObserver()->MayCall(call)) {
      ElementCallObserver()->ElementCalled(call);
      return browser::VarEmpty{};
    }
  }
  const HRESULT hr =
      object_->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, InvokeFlags(flags), &params,
                      wantResult ? result.Get() : nullptr, &info, &argError);
  // A focus the element refused (a hidden input of the field's name) is still the donation's
  // focus step: run again on the next page, it goes to the first element of the name that takes
  // it.
  if (item_ && name != names_.end() && ElementCallObserver() &&
      (SUCCEEDED(hr) || browser::SameMemberName(name->second, u"focus"))) {
    // Told before CheckInvoke, which throws on a refused focus and would otherwise keep the
    // observer from hearing of it.
    ElementCallObserver()->ElementCalled({item_->first, item_->second, name->second});
  }
  // Checked even when no result is wanted, so a failed call never passes silently.
  CheckInvoke(hr, info, u"Call refused");
  if (!wantResult) return browser::VarEmpty{};
  OleVariant value = FromVariant(*result.Get());
  // An element by name: remembered, so that a call on it can be told again on another page.
  if (name != names_.end() && browser::SameMemberName(name->second, u"Item") && !args.empty()) {
    const auto* element = std::get_if<DispatchPtr>(&value);
    const auto* wanted = std::get_if<UnicodeString>(&args[0]);
    const auto* index = args.size() > 1 ? std::get_if<std::int32_t>(&args[1]) : nullptr;
    // Only a lookup by text that found something is remembered. Item("amount", 2) stores
    // ("amount", 2); without an int32 index, as in Item("amount"), it stores ("amount", 0). The
    // note sits on this wrapper, so the same element reached another way carries none.
    if (element && *element && wanted) {
      if (auto* object = dynamic_cast<ComDispatchObject*>(element->get())) {
        object->item_.emplace(*wanted, index ? *index : 0);
      }
    }
  }
  return value;
}

namespace {

// A property read as the document chain reads it: method or property get.
constexpr auto kGet =
    static_cast<std::uint16_t>(browser::DispatchMethod | browser::DispatchPropertyGet);

// The object a property of `object` holds.
DispatchPtr PropertyObject(const DispatchPtr& object, const UnicodeString& name) {
  return browser::ObjectOf(browser::LateInvoke(object, name, kGet), name);
}

// Gives the raw value rather than an object, so that callers can test for a missing element
// themselves.
OleVariant ItemOf(const DispatchPtr& all, const ElementCall& call) {
  return browser::LateInvoke(all, u"Item", browser::DispatchMethod, {call.name, call.index});
}

}  // namespace

void CallElement(const DispatchPtr& control, const ElementCall& call) {
  auto all = PropertyObject(PropertyObject(control, u"Document"), u"all");
  auto element = browser::ObjectOf(ItemOf(all, call), call.name);
  // Other members are called once, on exactly the element named, and their error goes straight to
  // the caller.
  if (!browser::SameMemberName(call.member, u"focus")) {
    browser::LateInvoke(element, call.member, browser::DispatchMethod, {}, false);
    return;
  }
  // The focus goes to the first element of the name, from the index on, that takes it: a
  // hidden input of the same name before the field refuses it. None: the first one's refusal.
  std::exception_ptr refused;
  for (ElementCall next = call;;) {
    try {
      browser::LateInvoke(element, call.member, browser::DispatchMethod, {}, false);
      return;
    } catch (const std::exception&) {
      // Only the first refusal is kept, since it concerns the element the call named; later ones
      // are dropped.
      if (!refused) refused = std::current_exception();
    }
    ++next.index;
    const OleVariant item = ItemOf(all, next);
    const auto* object = std::get_if<DispatchPtr>(&item);
    // The search ends when the name has no further element. With two elements that both refuse,
    // index 2 finds nothing and the refusal of index 0 is raised. A refusal is always held by now,
    // because only the catch above leads here.
    if (!object || !*object) std::rethrow_exception(refused);
    element = *object;
  }
}

bool DocumentUsable(const DispatchPtr& control, const std::vector<ElementCall>& calls) {
  try {
    auto document = PropertyObject(control, u"Document");
    const OleVariant state = browser::LateInvoke(document, u"readyState", kGet);
    const auto* text = std::get_if<UnicodeString>(&state);
    // The comparison is exact, so "loading" or any other state is not yet usable.
    if (!text || (*text != u"interactive" && *text != u"complete")) return false;
    auto all = PropertyObject(document, u"all");
    // With no calls to check, a parsed document is enough.
    for (const ElementCall& call : calls) {
      const OleVariant element = ItemOf(all, call);
      const auto* object = std::get_if<DispatchPtr>(&element);
      if (!object || !*object) return false;
    }
    return true;
  } catch (const std::exception&) {
    // A document between two states answers with errors: asked again on the next tick.
    return false;
  }
}

std::optional<int> DonationPageDocumentMode(const DispatchPtr& control,
                                            const std::vector<ElementCall>& calls) {
  // Checked first, so that the mode of some other page is not taken for the donation page's.
  if (!DocumentUsable(control, calls)) return std::nullopt;
  try {
    const OleVariant mode =
        browser::LateInvoke(PropertyObject(control, u"Document"), u"documentMode", kGet);
    // The number is accepted in whichever numeric form it arrives, so a double 11.0 gives 11. A
    // value of another kind falls through to none.
    if (const auto* i = std::get_if<std::int32_t>(&mode)) return *i;
    if (const auto* i = std::get_if<std::int64_t>(&mode)) return static_cast<int>(*i);
    if (const auto* d = std::get_if<double>(&mode)) return static_cast<int>(*d);
  } catch (const std::exception&) {
    // A document without the property is older still; it cannot be told apart from a failure.
  }
  return std::nullopt;
}

std::u16string DocumentModeNotice(int mode, const std::u16string& programFile) {
  // Mode 11 or higher gives no notice; mode 8 gives the text with 8 in its first place and the
  // program's file name in its second.
  if (mode >= kNewestDocumentMode) return {};
  // Narrow texts: the catalogue's tool joins their parts, not those of UTF-16 ones.
  return toolkit::Utf8ToUnicode(toolkit::Tr(
      // Translators: the first {} is the page's document mode (a number), the second the
      // program's file name; the registry path stays as it is.
      "The page runs in the browser control's old document mode {}, where its script may fail: "
      "the portal can ask for the newest, or an administrator can set the value {} to 11001 "
      "under HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main\\"
      "FeatureControl\\FEATURE_BROWSER_EMULATION.",
      {std::to_string(mode), toolkit::UnicodeToUtf8(programFile)}));
}

bool FocusTakesText(const DispatchPtr& control) {
  try {
    auto element = PropertyObject(PropertyObject(control, u"Document"), u"activeElement");
    // Only a boolean true counts as set; a value of another type reads as false.
    const auto flag = [&](const UnicodeString& name) {
      const OleVariant value = browser::LateInvoke(element, name, kGet);
      const auto* set = std::get_if<bool>(&value);
      return set && *set;
    };
    if (flag(u"isContentEditable")) return true;
    UnicodeString tag = browser::VarToText(browser::LateInvoke(element, u"tagName", kGet));
    // Raises ASCII letters only, so that "input", as XHTML documents report it, matches INPUT.
    for (char16_t& c : tag) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    if (tag != u"INPUT" && tag != u"TEXTAREA") return false;
    if (flag(u"readOnly") || flag(u"disabled")) return false;
    // A text area is accepted before the type is looked at, because the list below is for inputs.
    if (tag == u"TEXTAREA") return true;
    UnicodeString type = browser::VarToText(browser::LateInvoke(element, u"type", kGet));
    for (char16_t& c : type) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    // Types not listed, such as "checkbox" or "submit", do not take text; an empty type counts as
    // a text field.
    static const UnicodeString kText[] = {u"",    u"text", u"search",   u"email", u"number",
                                          u"tel", u"url",  u"password", u"date",  u"time"};
    return std::find(std::begin(kText), std::end(kText), type) != std::end(kText);
  } catch (const std::exception&) {
    return false;
  }
}

void SetElementCallObserver(ElementCalls* observer) {
  ElementCallObserver() = observer;
}

void ComDispatchObject::PutProperty(browser::DispId member, const OleVariant& value) {
  Variant argument = ToVariant(value);
  // COM expects the new value of a property as a named argument with this id, hence the count of
  // one named argument below. The observer is not told of properties set this way.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {argument.Get(), &named, 1, 1};
  EXCEPINFO info = {};
  UINT argError = 0;
  const HRESULT hr = object_->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                                     &params, nullptr, &info, &argError);
  CheckInvoke(hr, info, u"Property refused");
}

}  // namespace platform::win32
