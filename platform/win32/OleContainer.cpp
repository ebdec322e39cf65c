/*
 * Answers the web browser control's questions to its host from one reference-counted object.
 * QueryInterface picks the base the control asked for and counts a reference, and the last Release
 * deletes the object. The in-place calls describe the host window, and fail once SetHost has
 * cleared it. ShowMessage and TranslateAccelerator run program code inside
 * toolkit::AtEventBoundary and turn its outcome into an HRESULT. The remaining calls decline,
 * after setting their out pointer to null.
 */
#include "platform/win32/OleContainer.h"

#include "platform/win32/Com.h"
#include "platform/win32/PageMessage.h"
#include "toolkit/Application.h"

namespace platform::win32 {

HRESULT OleSite::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // IUnknown goes out through one fixed base: COM compares these pointers to tell whether two
  // interfaces are one object, and with five bases a direct cast to IUnknown would be ambiguous.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
    *object = static_cast<IOleClientSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite)) {
    *object = static_cast<IOleInPlaceSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame)) {
    *object = static_cast<IOleInPlaceFrame*>(this);
  } else if (IsEqualIID(iid, __uuidof(IDocHostShowUI))) {
    // The import libraries carry no IID_IDocHostShowUI; the header declares the interface's id.
    *object = static_cast<IDocHostShowUI*>(this);
  } else if (IsEqualIID(iid, __uuidof(IDocHostUIHandler))) {
    *object = static_cast<IDocHostUIHandler*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG OleSite::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG OleSite::Release() {
  // The count is kept in a local, since references_ is gone after the delete.
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT OleSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT OleSite::GetContainer(IOleContainer** container) {
  if (container) *container = nullptr;
  return E_NOINTERFACE;
}

HRESULT OleSite::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = host_;
  return host_ ? S_OK : E_FAIL;
}

HRESULT OleSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                  LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  if (!frame || !doc || !position || !clip || !info) return E_POINTER;
  *doc = nullptr;
  *frame = nullptr;
  if (!host_) return E_FAIL;
  *frame = static_cast<IOleInPlaceFrame*>(this);
  // The frame handed out is this object again, and the caller releases it like any other: without
  // this count that Release could delete the site too early.
  AddRef();
  // Client coordinates start at zero, so a host of 800 by 600 gives 0, 0, 800, 600 for both
  // rectangles: the object fills the host and nothing is clipped.
  GetClientRect(host_, position);
  *clip = *position;
  info->fMDIApp = FALSE;
  info->hwndFrame = GetAncestor(host_, GA_ROOT);
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

HRESULT OleSite::ShowMessage(HWND, LPOLESTR text, LPOLESTR, DWORD type, LPOLESTR, DWORD,
                             LRESULT* result) {
  if (!result) return E_POINTER;
  HWND host = host_;
  if (!host) return S_FALSE;
  // The box's loop may let the control go meanwhile: the site stays until the call returns.
  const ComPtr<OleSite> self(this);
  // Becomes true only after ShowPageMessage has returned and the button is stored, so S_OK never
  // goes out with an unset result.
  bool shown = false;
  toolkit::AtEventBoundary([&] {
    const std::u16string message = text ? reinterpret_cast<const char16_t*>(text) : u"";
    *result = ShowPageMessage(host, message, type);
    shown = true;
  });
  // Not shown: the error was reported, and the control shows the page's message itself.
  return shown ? S_OK : S_FALSE;
}

HRESULT OleSite::GetHostInfo(DOCHOSTUIINFO* info) {
  // The caller states the size of its structure: filling a smaller one would write past its end.
  if (!info || info->cbSize < sizeof(DOCHOSTUIINFO)) return E_INVALIDARG;
  info->dwFlags = DOCHOSTUIFLAG_DPI_AWARE;
  info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
  info->pchHostCss = nullptr;
  info->pchHostNS = nullptr;
  return S_OK;
}

HRESULT OleSite::TranslateAccelerator(LPMSG message, const GUID*, DWORD) {
  // An empty rule cannot be called, as std::function would throw; without one the control keeps
  // all its keys.
  if (!message || !refuses_) return S_FALSE;
  bool refused = false;
  toolkit::AtEventBoundary([&] { refused = refuses_(*message); });
  return refused ? S_OK : S_FALSE;
}

HRESULT OleSite::GetOptionKeyPath(LPOLESTR* key, DWORD) {
  if (key) *key = nullptr;
  return S_FALSE;
}

HRESULT OleSite::GetDropTarget(IDropTarget*, IDropTarget** target) {
  if (target) *target = nullptr;
  return E_NOTIMPL;
}

HRESULT OleSite::GetExternal(IDispatch** external) {
  if (external) *external = nullptr;
  return S_FALSE;
}

HRESULT OleSite::TranslateUrl(DWORD, LPWSTR, LPWSTR* out) {
  if (out) *out = nullptr;
  return S_FALSE;
}

HRESULT OleSite::FilterDataObject(IDataObject*, IDataObject** out) {
  if (out) *out = nullptr;
  return S_FALSE;
}

}  // namespace platform::win32
