// The sink for the web browser control's DWebBrowserEvents2: the four events the program
// handles, passed to the layer's control with their arguments read as the control sends them.
#pragma once

#include <oaidl.h>

#include "browser/WebBrowser.h"
#include "platform/win32/KeyHold.h"

namespace platform::win32 {

inline constexpr DISPID kBeforeNavigate2 = 250;
inline constexpr DISPID kNavigateComplete2 = 252;
inline constexpr DISPID kDocumentComplete = 259;
inline constexpr DISPID kCommandStateChange = 105;
inline constexpr DISPID kProgressChange = 108;
inline constexpr DISPID kTitleChange = 113;
inline constexpr DISPID kSilent = 551;

class BrowserEvents : public IDispatch {
 public:
  explicit BrowserEvents(browser::TWebBrowser& control) : control_(&control) { ++live_; }
  virtual ~BrowserEvents() { --live_; }
  BrowserEvents(const BrowserEvents&) = delete;
  BrowserEvents& operator=(const BrowserEvents&) = delete;
  // How many sinks exist: the control must have let go of every one once it is closed.
  static int Live() { return live_; }
  // The control is going: later events are ignored.
  void Detach() {
    control_ = nullptr;
    hold_ = nullptr;
  }
  // The key gate is told of the navigations and documents; events whose pDisp is `top` (the
  // control's own object) are the top document's, any other a frame's.
  void FollowDocuments(KeyHold* hold, IUnknown* top) {
    hold_ = hold;
    top_ = top;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  // Arguments arrive last first; an error reading them is reported at this boundary.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override;

 private:
  LONG references_ = 1;
  // Whether an event's pDisp is the control's own object.
  bool IsTop(const VARIANT& frame) const;

  browser::TWebBrowser* control_;
  KeyHold* hold_ = nullptr;
  // Compared only, never called: the control outlives its sink's events.
  IUnknown* top_ = nullptr;
  static inline int live_ = 0;
};

}  // namespace platform::win32
