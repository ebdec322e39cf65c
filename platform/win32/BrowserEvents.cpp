#include "platform/win32/BrowserEvents.h"

#include <exdisp.h>

#include "platform/win32/Automation.h"
#include "toolkit/Application.h"

namespace platform::win32 {

namespace {

// The argument at a position in call order.
const VARIANT& Argument(const DISPPARAMS& params, UINT position) {
  if (position >= params.cArgs || !params.rgvarg) {
    throw toolkit::Exception(u"An event of the browser came with too few arguments");
  }
  return params.rgvarg[params.cArgs - 1 - position];
}

std::int32_t IntegerOf(const VARIANT& value) {
  const browser::OleVariant v = FromVariant(value);
  if (const auto* i = std::get_if<std::int32_t>(&v)) return *i;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<std::int32_t>(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? -1 : 0;
  throw toolkit::Exception(u"An event of the browser came with an argument of the wrong type");
}

}  // namespace

HRESULT BrowserEvents::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) &&
      !IsEqualIID(iid, DIID_DWebBrowserEvents2)) {
    return E_NOINTERFACE;
  }
  *object = static_cast<IDispatch*>(this);
  AddRef();
  return S_OK;
}

ULONG BrowserEvents::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG BrowserEvents::Release() {
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT BrowserEvents::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT BrowserEvents::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT BrowserEvents::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return E_NOTIMPL;
}

bool BrowserEvents::IsTop(const VARIANT& frame) const {
  VARIANT plain = frame;
  if (V_VT(&plain) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&plain))
    plain = *V_VARIANTREF(&plain);
  IUnknown* given = nullptr;
  if (V_VT(&plain) == VT_DISPATCH) given = V_DISPATCH(&plain);
  if (V_VT(&plain) == VT_UNKNOWN) given = V_UNKNOWN(&plain);
  if (!given || !top_) return false;
  // COM identity: the IUnknown of each.
  ComPtr<IUnknown> identity;
  if (FAILED(given->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Put())))) {
    return false;
  }
  return identity.Get() == top_;
}

HRESULT BrowserEvents::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                              EXCEPINFO*, UINT*) {
  if (!control_ || !params) return S_OK;
  browser::TWebBrowser& control = *control_;
  switch (member) {
    case kNavigateComplete2:
      // (pDisp, URL): the new document of that frame is committed.
      toolkit::AtEventBoundary([&] {
        if (hold_) hold_->NavigationCommitted(IsTop(Argument(*params, 0)));
      });
      break;
    case kDocumentComplete:
      // (pDisp, URL): that frame's document is there.
      toolkit::AtEventBoundary([&] {
        if (hold_) hold_->DocumentCompleted(IsTop(Argument(*params, 0)));
      });
      break;
    case kBeforeNavigate2:
      toolkit::AtEventBoundary([&] {
        if (hold_) hold_->NavigationStarting(IsTop(Argument(*params, 0)));
      });
      // (pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel). The program never
      // cancels a navigation: Cancel stays as the control passed it.
      toolkit::AtEventBoundary(
          [&] { control.FireBeforeNavigate2(FromVariant(Argument(*params, 1))); });
      break;
    case kCommandStateChange:
      toolkit::AtEventBoundary([&] {
        const std::int32_t command = IntegerOf(Argument(*params, 0));
        const bool enable = IntegerOf(Argument(*params, 1)) != 0;
        control.FireCommandStateChange(command, enable);
      });
      break;
    case kProgressChange:
      toolkit::AtEventBoundary([&] {
        const std::int32_t progress = IntegerOf(Argument(*params, 0));
        const std::int32_t progressMax = IntegerOf(Argument(*params, 1));
        control.FireProgressChange(progress, progressMax);
      });
      break;
    case kTitleChange:
      toolkit::AtEventBoundary([&] {
        const browser::OleVariant text = FromVariant(Argument(*params, 0));
        control.FireTitleChange(browser::VarToText(text));
      });
      break;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
  return S_OK;
}

}  // namespace platform::win32
