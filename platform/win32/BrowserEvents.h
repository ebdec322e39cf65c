// The sink for the web browser control's DWebBrowserEvents2: the four events the program
// handles, passed to the layer's control with their arguments read as the control sends them,
// what a page asks of the windows around it (a new window, closing its own), and what the key
// path hears of the top document's loads: started, committed, complete, failed for want of an
// answer, ended by a download (refused: the program saves no files).
#pragma once

#include <oaidl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "browser/WebBrowser.h"
#include "platform/win32/Com.h"
#include "platform/win32/KeyHold.h"

namespace platform::win32 {

inline constexpr DISPID kBeforeNavigate2 = 250;
inline constexpr DISPID kNavigateComplete2 = 252;
inline constexpr DISPID kDocumentComplete = 259;
inline constexpr DISPID kNavigateError = 271;
inline constexpr DISPID kCommandStateChange = 105;
inline constexpr DISPID kProgressChange = 108;
inline constexpr DISPID kTitleChange = 113;
inline constexpr DISPID kSilent = 551;
inline constexpr DISPID kNewWindow2 = 251;
inline constexpr DISPID kWindowClosing = 263;
inline constexpr DISPID kNewWindow3 = 273;
inline constexpr DISPID kFileDownload = 270;

// A NavigateError's status code says that no answer came (no connection, no such server, a
// broken transfer), as opposed to an answer that was an error (an HTTP status), a navigation
// stopped (cancelled, replaced) or a redirect the server answered with.
bool NoAnswerCame(std::int32_t statusCode);

// What a page asks of the windows around it; each may be left out.
struct WindowRequests {
  // A page asks for a new window, for that address where the control names it (NewWindow3;
  // NewWindow2 does not): the new control's automation object, which the control then
  // navigates, or null to refuse the window.
  std::function<ComPtr<IDispatch>(const std::optional<std::u16string>& url)> open;
  // The top document is about to load that address: false cancels the navigation.
  std::function<bool(const std::u16string& url)> topNavigating;
  // The page called window.close(): true when the program closes the window itself.
  std::function<bool()> closing;
  std::function<void(const std::u16string& title)> title;
  // The top document is there, loaded.
  std::function<void()> topComplete;
};

class BrowserEvents : public IDispatch {
 public:
  explicit BrowserEvents(browser::TWebBrowser& control, WindowRequests requests = {})
      : control_(&control), requests_(std::move(requests)) {
    ++live_;
  }
  // For a control that no control of the layer stands for: a window a page opened.
  explicit BrowserEvents(WindowRequests requests) : requests_(std::move(requests)) { ++live_; }
  virtual ~BrowserEvents() { --live_; }
  BrowserEvents(const BrowserEvents&) = delete;
  BrowserEvents& operator=(const BrowserEvents&) = delete;
  // How many sinks exist: the control must have let go of every one once it is closed.
  static int Live() { return live_; }
  // The control is going: later events are ignored.
  void Detach() {
    control_ = nullptr;
    hold_ = nullptr;
    requests_ = {};
  }
  // The key gate is told of the navigations and documents; events whose pDisp is `top` (the
  // control's own object) are the top document's, any other a frame's.
  void FollowDocuments(KeyHold* hold, IUnknown* top) {
    hold_ = hold;
    top_ = top;
  }
  // The top document committed last is the answer to a posted form: loaded again, it would
  // send the form again.
  bool TopDocumentPosted() const { return topPosted_; }
  // A navigation of the top document was announced, and has neither committed nor failed.
  bool TopLoading() const { return topLoading_; }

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
  // FileDownload: a file that is no document is refused.
  void Download(const DISPPARAMS& params);
  // NewWindow2 and NewWindow3: ppDisp and Cancel by reference, the address when named.
  void NewWindow(VARIANT& window, VARIANT& cancel, const std::optional<std::u16string>& url);

  browser::TWebBrowser* control_ = nullptr;
  WindowRequests requests_;
  KeyHold* hold_ = nullptr;
  // Compared only, never called: the control outlives its sink's events.
  IUnknown* top_ = nullptr;
  // Whether the top document's navigation under way, and the document committed, carry a
  // form's data.
  bool topPosting_ = false;
  bool topPosted_ = false;
  bool topLoading_ = false;
  static inline int live_ = 0;
};

}  // namespace platform::win32
