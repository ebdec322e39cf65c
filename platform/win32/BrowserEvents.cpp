#include "platform/win32/BrowserEvents.h"

#include <exdisp.h>
#include <urlmon.h>

#include <utility>

#include "platform/win32/Automation.h"
#include "platform/win32/Notice.h"
#include "toolkit/Application.h"
#include "toolkit/Translate.h"

namespace platform::win32 {

namespace {

// The argument at a position in call order.
VARIANT& Argument(const DISPPARAMS& params, UINT position) {
  // Checked before the subtraction below, which is unsigned and would wrap for a position past the
  // end.
  if (position >= params.cArgs || !params.rgvarg) {
    throw toolkit::Exception(u"An event of the browser came with too few arguments");
  }
  // With five arguments, position 0 is rgvarg[4] and position 4 is rgvarg[0].
  return params.rgvarg[params.cArgs - 1 - position];
}

std::int32_t IntegerOf(const VARIANT& value) {
  const browser::OleVariant v = FromVariant(value);
  if (const auto* i = std::get_if<std::int32_t>(&v)) return *i;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<std::int32_t>(*i);
  // True becomes -1, the value of VARIANT_TRUE, so callers should compare with 0 and not with 1.
  if (const auto* b = std::get_if<bool>(&v)) return *b ? -1 : 0;
  throw toolkit::Exception(u"An event of the browser came with an argument of the wrong type");
}

// BeforeNavigate2's PostData: a byte array when the navigation sends a form, empty otherwise.
bool CarriesData(const VARIANT& postData) {
  const VARIANT* value = &postData;
  if (V_VT(value) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(value)) value = V_VARIANTREF(value);
  return V_VT(value) != VT_EMPTY && V_VT(value) != VT_NULL && V_VT(value) != VT_ERROR;
}

// BeforeNavigate2's TargetFrameName asks for a new window: the document shown stays.
bool ForANewWindow(const VARIANT& targetFrame) {
  const browser::OleVariant name = FromVariant(targetFrame);
  const auto* text = std::get_if<browser::UnicodeString>(&name);
  if (!text || text->size() != 6) return false;
  browser::UnicodeString lower = *text;
  for (char16_t& c : lower) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  return lower == u"_blank";
}

}  // namespace

bool NoAnswerCame(std::int32_t statusCode) {
  // An HTTP status: the server answered, if with an error.
  if (statusCode >= 0) return false;
  switch (static_cast<HRESULT>(statusCode)) {
    // Stopped or replaced by another navigation: nothing failed.
    case E_ABORT:
    case INET_E_TERMINATED_BIND:
    // The server answered with a redirect: it has the request.
    case INET_E_REDIRECT_FAILED:
    case INET_E_REDIRECT_TO_DIR:
      return false;
    default:
      return true;
  }
}

HRESULT BrowserEvents::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) &&
      !IsEqualIID(iid, DIID_DWebBrowserEvents2)) {
    return E_NOINTERFACE;
  }
  *object = static_cast<IDispatch*>(this);
  // The pointer handed out carries its own reference, which the caller releases.
  AddRef();
  return S_OK;
}

ULONG BrowserEvents::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG BrowserEvents::Release() {
  // The count is kept in a local because the object may be gone by the return. It starts at 1 for
  // the creator, whose reference ComPtr::Adopt takes over without adding another.
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT BrowserEvents::GetTypeInfoCount(UINT* count) {
  // Zero tells the caller that there is no type information, in keeping with GetTypeInfo's
  // refusal.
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
  // A shallow copy that borrows the event's pointers: it must not be cleared, as that would
  // release a reference the control owns.
  VARIANT plain = frame;
  // The argument may be a reference to another VARIANT; one level is unwrapped before its type is
  // read.
  if (V_VT(&plain) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&plain))
    plain = *V_VARIANTREF(&plain);
  IUnknown* given = nullptr;
  if (V_VT(&plain) == VT_DISPATCH) given = V_DISPATCH(&plain);
  if (V_VT(&plain) == VT_UNKNOWN) given = V_UNKNOWN(&plain);
  if (!given || !top_) return false;
  // COM identity: the IUnknown of each.
  ComPtr<IUnknown> identity;
  // Different interface pointers of one object may differ in address, but COM requires the same
  // IUnknown pointer for each such query. A plain comparison of the event's IDispatch with top_
  // could therefore miss the top document.
  if (FAILED(given->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Put())))) {
    return false;
  }
  return identity.Get() == top_;
}

void BrowserEvents::NewWindow(VARIANT& window, VARIANT& cancel,
                              const std::optional<std::u16string>& url) {
  // Both arguments are written to below, so they must be references of exactly these types with
  // somewhere to point.
  if (V_VT(&window) != (VT_BYREF | VT_DISPATCH) || !V_DISPATCHREF(&window) ||
      V_VT(&cancel) != (VT_BYREF | VT_BOOL) || !V_BOOLREF(&cancel)) {
    throw toolkit::Exception(u"An event of the browser came with an argument of the wrong type");
  }
  IDispatch** given = V_DISPATCHREF(&window);
  VARIANT_BOOL* cancelled = V_BOOLREF(&cancel);
  // Cancelled, or answered already (a NewWindow2 before its NewWindow3): nothing to add.
  // Without an opener the control does as it would for any host.
  if (*cancelled != VARIANT_FALSE || *given || !requests_.open) return;
  // A window that could not be made is refused rather than left to a browser of its own.
  *cancelled = VARIANT_TRUE;
  // Cancel is already true here, so a null result, or an error thrown by the opener, leaves the
  // window refused.
  ComPtr<IDispatch> opened = requests_.open(url);
  if (!opened) return;
  *given = opened.Get();
  // The control receives a reference of its own; the one in opened is released when this method
  // returns.
  opened->AddRef();
  *cancelled = VARIANT_FALSE;
}

void BrowserEvents::Download(const DISPPARAMS& params) {
  // (ActiveDocument, Cancel); a control older than the first argument reports no download.
  if (params.cArgs < 2) return;
  VARIANT& cancel = Argument(params, 1);
  if (IntegerOf(Argument(params, 0)) != 0 || V_VT(&cancel) != (VT_BYREF | VT_BOOL) ||
      !V_BOOLREF(&cancel)) {
    return;
  }
  // The program saves no files; the page stays as it was, and no new one comes.
  *V_BOOLREF(&cancel) = VARIANT_TRUE;
  ShowNotice(toolkit::Tr(u"A download was refused: this program saves no files"));
  if (topLoading_ && hold_) hold_->NavigationRefused();
  topLoading_ = false;
}

HRESULT BrowserEvents::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                              EXCEPINFO*, UINT*) {
  if (!params) return S_OK;
  switch (member) {
    case kNewWindow2:
      // (ppDisp, Cancel)
      toolkit::AtEventBoundary(
          [&] { NewWindow(Argument(*params, 0), Argument(*params, 1), std::nullopt); });
      return S_OK;
    case kNewWindow3:
      // (ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl)
      toolkit::AtEventBoundary([&] {
        const browser::OleVariant url = FromVariant(Argument(*params, 4));
        NewWindow(Argument(*params, 0), Argument(*params, 1), browser::VarToText(url));
      });
      return S_OK;
    case kFileDownload:
      toolkit::AtEventBoundary([&] { Download(*params); });
      return S_OK;
    case kWindowClosing:
      // (IsChildWindow, Cancel): the program closes the window itself, not the control.
      toolkit::AtEventBoundary([&] {
        VARIANT& cancel = Argument(*params, 1);
        if (requests_.closing && requests_.closing() && V_VT(&cancel) == (VT_BYREF | VT_BOOL) &&
            V_BOOLREF(&cancel)) {
          *V_BOOLREF(&cancel) = VARIANT_TRUE;
        }
      });
      return S_OK;
    case kTitleChange:
      toolkit::AtEventBoundary([&] {
        const browser::UnicodeString text = browser::VarToText(FromVariant(Argument(*params, 0)));
        if (control_) control_->FireTitleChange(text);
        if (requests_.title) requests_.title(text);
      });
      return S_OK;
    default:
      break;
  }
  if (!control_ && member != kBeforeNavigate2) return S_OK;
  switch (member) {
    case kNavigateComplete2:
      // (pDisp, URL): the new document of that frame is committed.
      toolkit::AtEventBoundary([&] {
        const bool top = IsTop(Argument(*params, 0));
        if (top) {
          topPosted_ = std::exchange(topPosting_, false);
          topLoading_ = false;
        }
        if (hold_) hold_->NavigationCommitted(top);
      });
      break;
    case kDocumentComplete:
      // (pDisp, URL): that frame's document is there.
      toolkit::AtEventBoundary([&] {
        const bool top = IsTop(Argument(*params, 0));
        if (hold_) hold_->DocumentCompleted(top);
        if (top && requests_.topComplete) requests_.topComplete();
      });
      break;
    case kBeforeNavigate2: {
      // (pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel). The program's own
      // window cancels none: Cancel stays as the control passed it.
      const bool top = IsTop(Argument(*params, 0));
      toolkit::AtEventBoundary([&] {
        // A navigation for a new window brings the top document nothing.
        const bool topLoads = top && !ForANewWindow(Argument(*params, 3));
        if (topLoads) {
          topPosting_ = CarriesData(Argument(*params, 4));
          topLoading_ = true;
        }
        if (hold_) hold_->NavigationStarting(topLoads);
      });
      if (control_) {
        toolkit::AtEventBoundary(
            [&] { control_->FireBeforeNavigate2(FromVariant(Argument(*params, 1))); });
      }
      if (top && requests_.topNavigating) {
        toolkit::AtEventBoundary([&] {
          const browser::UnicodeString url = browser::VarToText(FromVariant(Argument(*params, 1)));
          VARIANT& cancel = Argument(*params, 6);
          if (!requests_.topNavigating(url) && V_VT(&cancel) == (VT_BYREF | VT_BOOL) &&
              V_BOOLREF(&cancel)) {
            *V_BOOLREF(&cancel) = VARIANT_TRUE;
            topLoading_ = false;
          }
        });
      }
      break;
    }
    case kNavigateError:
      // (pDisp, URL, TargetFrameName, StatusCode, Cancel): the control then shows its error
      // page, unless the navigation was stopped; its status says what answered the donation,
      // when it started that navigation.
      toolkit::AtEventBoundary([&] {
        const bool top = IsTop(Argument(*params, 0));
        if (top) topLoading_ = false;
        if (hold_) hold_->NavigationError(top, IntegerOf(Argument(*params, 3)));
      });
      break;
    case kCommandStateChange:
      toolkit::AtEventBoundary([&] {
        const std::int32_t command = IntegerOf(Argument(*params, 0));
        const bool enable = IntegerOf(Argument(*params, 1)) != 0;
        control_->FireCommandStateChange(command, enable);
      });
      break;
    case kProgressChange:
      toolkit::AtEventBoundary([&] {
        const std::int32_t progress = IntegerOf(Argument(*params, 0));
        const std::int32_t progressMax = IntegerOf(Argument(*params, 1));
        control_->FireProgressChange(progress, progressMax);
      });
      break;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
  return S_OK;
}

}  // namespace platform::win32
