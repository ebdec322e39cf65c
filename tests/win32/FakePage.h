// A page of the tests' own behind the control's automation object: COM objects with real vtables
// whose calls are written to a journal, and the document chain the donation walks (the control's
// Document, its all, the two elements by name), each link of which can be made to fail.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Com.h"

namespace fake_page {

using platform::win32::ComPtr;
using Strings = std::vector<std::string>;

// Builds a small tree of automation objects from the leaves up: the two elements, the collection
// holding them, the document, then the control that MakePage returns. Each parent's member
// function holds a counted pointer to its child, so the control alone keeps the chain alive. A
// caller looks a name up with GetIDsOfNames and passes the id to Invoke, which writes the journal
// entry and then runs the member. A fault acts either by removing a name, so that the lookup
// fails, or inside the member, after the call is written down. The journal and the object count
// are shared by all pages, and nothing here resets them.
inline Strings journal;
// Back to zero only when each object's last reference is gone, so a count left over after a page
// is released means a reference was kept.
inline int liveObjects = 0;

// Keeps the low byte of each character, which is exact for ASCII names.
inline std::string Narrow(const wchar_t* text, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<char>(text[i]));
  return out;
}

inline std::string Describe(const VARIANT& v) {
  switch (V_VT(&v)) {
    case VT_BSTR:
      // A null BSTR and an empty one read differently: "BSTR:null" against "BSTR:".
      return V_BSTR(&v) ? "BSTR:" + Narrow(V_BSTR(&v), SysStringLen(V_BSTR(&v))) : "BSTR:null";
    case VT_I4:
      return "I4:" + std::to_string(V_I4(&v));
    case VT_BOOL:
      // VARIANT_TRUE is -1, so a true argument reads "BOOL:-1".
      return "BOOL:" + std::to_string(V_BOOL(&v));
    case VT_ERROR:
      return "ERROR:" + std::to_string(V_ERROR(&v));
    default:
      return "VT:" + std::to_string(V_VT(&v));
  }
}

// Flags may be combined: a call made as method and property get at once gives "MG".
inline std::string FlagsOf(WORD flags) {
  std::string out;
  if (flags & DISPATCH_METHOD) out += "M";
  if (flags & DISPATCH_PROPERTYGET) out += "G";
  if (flags & DISPATCH_PROPERTYPUT) out += "P";
  return out;
}

// One automation object: members by name, each call written to the journal as
// "object.member/flags(arguments in call order)" plus "->" when a result is wanted.
class FakeObject : public IDispatch {
 public:
  using Member = std::function<HRESULT(DISPPARAMS&, VARIANT* result, EXCEPINFO* error)>;
  FakeObject(std::string name, std::map<std::string, Member> members)
      : name_(std::move(name)), members_(std::move(members)) {
    ++liveObjects;
  }
  virtual ~FakeObject() { --liveObjects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    // The count was copied first because no field may be read after the delete.
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (count != 1) return E_INVALIDARG;
    const std::string name = Narrow(names[0], wcslen(names[0]));
    auto found = members_.find(name);
    if (found == members_.end()) return DISP_E_UNKNOWNNAME;
    // The id is the name's place in the sorted map plus one: with "all", "documentMode" and
    // "readyState", the last gets 3. The map does not change after construction, so ids hold for
    // the object's life.
    ids[0] = static_cast<DISPID>(std::distance(members_.begin(), found)) + 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* error, UINT*) override {
    auto member = members_.begin();
    std::advance(member, id - 1);
    std::string call = name_ + "." + member->first + "/" + FlagsOf(flags) + "(";
    // Arguments arrive last first, so counting down restores call order: Item("chaveAcesso", 0),
    // called as a method with a result wanted, is written "all.Item/M(BSTR:chaveAcesso,I4:0)->".
    for (UINT i = params->cArgs; i-- > 0;) {
      call += Describe(params->rgvarg[i]) + (i > 0 ? "," : "");
    }
    // Written before the member runs, so a refused call is still recorded, and calls made from
    // inside a click handler come after the click.
    journal.push_back(call + ")" + (result ? "->" : ""));
    return member->second(*params, result, error);
  }

 private:
  ULONG references_ = 1;
  std::string name_;
  std::map<std::string, Member> members_;
};

// Takes over the reference the object is born with, without adding another.
inline ComPtr<IDispatch> Adopt(FakeObject* object) {
  return ComPtr<IDispatch>::Adopt(object);
}

// The caller's VARIANT gets a reference of its own. A null object still gives VT_DISPATCH, with a
// null pointer in it.
inline HRESULT Give(VARIANT* result, const ComPtr<IDispatch>& object) {
  if (result) {
    V_VT(result) = VT_DISPATCH;
    V_DISPATCH(result) = object.Get();
    if (object) object->AddRef();
  }
  return S_OK;
}

// How one link of the page misbehaves.
struct Fault {
  std::string member;  // "Document", "readyState", "all", "Item", "click" or "focus"
  enum Kind { None, UnknownName, Refused, NullObject, Empty } kind = None;
};

// Document → all → Item(name, 0) → click/focus, the two elements of the donation page.
// `onClick` runs inside the button's click, as a page's handler does; the document's readyState
// is `state`, its documentMode `mode` (none: the document has no such property).
inline ComPtr<IDispatch> MakePage(const Fault& fault, std::function<void()> onClick = {},
                                  std::shared_ptr<std::wstring> state = {},
                                  std::optional<double> mode = {}) {
  // The fault is copied, since these functions outlive the call to MakePage.
  auto behave = [fault](const std::string& member, std::function<HRESULT(VARIANT*)> normal) {
    return [fault, member, normal](DISPPARAMS&, VARIANT* result, EXCEPINFO* error) -> HRESULT {
      if (fault.member == member) {
        switch (fault.kind) {
          case Fault::Refused:
            error->bstrDescription = SysAllocString(L"Refused by the page");
            return DISP_E_EXCEPTION;
          case Fault::NullObject:
            return Give(result, nullptr);
          // Success with the result left untouched; the normal action, such as a click's handler,
          // does not run.
          case Fault::Empty:
            return S_OK;
          default:
            break;
        }
      }
      return normal(result);
    };
  };
  auto members = [&fault](std::map<std::string, FakeObject::Member> all) {
    // Erasing a name the object lacks does nothing, so the same filter serves every object.
    if (fault.kind == Fault::UnknownName) all.erase(fault.member);
    return all;
  };
  auto element = [&](const std::string& name) {
    auto ok = [](VARIANT*) { return S_OK; };
    auto clicked = [onClick](VARIANT*) {
      if (onClick) onClick();
      return S_OK;
    };
    return Adopt(new FakeObject(
        name, members({{"click", behave("click", clicked)}, {"focus", behave("focus", ok)}})));
  };
  auto button = element("btnDoarDocumento");
  auto field = element("chaveAcesso");
  FakeObject::Member itemMember = [fault, button, field](DISPPARAMS& params, VARIANT* result,
                                                         EXCEPINFO* error) -> HRESULT {
    if (fault.member == "Item" && fault.kind == Fault::Refused) {
      error->bstrDescription = SysAllocString(L"Refused by the page");
      return DISP_E_EXCEPTION;
    }
    if (fault.member == "Item" && fault.kind == Fault::NullObject) return Give(result, nullptr);
    // The name is the first argument, hence the last in the array.
    const VARIANT& name = params.rgvarg[params.cArgs - 1];
    const std::wstring wanted(V_BSTR(&name), SysStringLen(V_BSTR(&name)));
    if (wanted == L"btnDoarDocumento") return Give(result, button);
    if (wanted == L"chaveAcesso") return Give(result, field);
    V_VT(result) = VT_NULL;
    return S_OK;
  };
  auto all = Adopt(new FakeObject("all", members({{"Item", itemMember}})));
  // A caller that passed its own string can change it later, and the next read of readyState sees
  // the new text.
  if (!state) state = std::make_shared<std::wstring>(L"complete");
  auto readyState = [state](VARIANT* r) {
    if (r) {
      V_VT(r) = VT_BSTR;
      V_BSTR(r) = SysAllocString(state->c_str());
    }
    return S_OK;
  };
  std::map<std::string, FakeObject::Member> documentMembers = {
      {"all", behave("all", [all](VARIANT* r) { return Give(r, all); })},
      {"readyState", behave("readyState", readyState)}};
  if (mode) {
    documentMembers["documentMode"] = [mode](DISPPARAMS&, VARIANT* r, EXCEPINFO*) {
      if (r) {
        // As the control gives it: a floating-point number.
        V_VT(r) = VT_R4;
        V_R4(r) = static_cast<float>(*mode);
      }
      return S_OK;
    };
  }
  // Filtered after documentMode is added, so that name can be made unknown too.
  auto document = Adopt(new FakeObject("document", members(std::move(documentMembers))));
  return Adopt(
      new FakeObject("control", members({{"Document", behave("Document", [document](VARIANT* r) {
                                            return Give(r, document);
                                          })}})));
}

}  // namespace fake_page
