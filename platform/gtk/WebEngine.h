// The web browser control on WebKitGTK, in the engine module: one class that owns the view and
// everything the program keeps of it. It tells the window's key path what the engine and the
// page script report, runs the document chain's steps in the page, asks the operator what a
// page's dialog, a site's sign-in or a form sent again needs, and stops a page that no longer
// answers.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/WebBrowser.h"
#include "platform/gtk/DocumentChain.h"
#include "platform/gtk/Engine.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/KeptAnswer.h"
#include "platform/gtk/PageDialogs.h"
#include "platform/gtk/PageScript.h"
#include "platform/gtk/PageWindows.h"

namespace platform::gtk {

// Makes the view and packs it into `box`; `takeFocus` when the control was given the focus
// before the view existed. What its pages do is reported to `keys`, which must outlive it.
std::unique_ptr<EngineView> OpenWebEngine(browser::TWebBrowser& control, GtkWidget* box,
                                          KeyPath& keys, bool takeFocus, bool silent);

// It is the key path's page: the page script takes the donation's steps and reports on them.
class WebEngine final : public EngineView, public DocumentPage, private toolkit::KeyPage {
 public:
  // Load progress is reported in ten-thousandths.
  static constexpr std::int32_t kProgressMax = 10000;

  WebEngine(browser::TWebBrowser& control, GtkWidget* box, KeyPath& keys, bool takeFocus,
            bool silent);
  // The view may already be destroyed with its window; the references keep it valid until the
  // handlers are gone. A question still open is answered as refused.
  ~WebEngine() override;
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  // EngineView
  void Navigate(const std::string& address) override;
  void GoBack() override;
  void GoForward() override;
  void Reload() override;
  void SetSilent(bool silent) override;
  browser::DispatchPtr ControlDispatch() override;
  void TakeFocus() override;
  void AskDonationPage(bool focusField, std::function<void(DonationPageAnswer)> answer) override;

  // DocumentPage: a step is held while the filter runs, and sent when it is done.
  bool HasDocument() const override { return commits_ > 0; }
  void Perform(const toolkit::ElementStep& step) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Notice;
  struct ResendQuestion;
  struct SignIn;

  static GtkWidget* NewView();
  void Connect(GObject* object, const char* signal, GCallback callback);
  // The key path's page: what it asks of the page script.
  bool Announces() const override;
  bool SendsAhead() const override { return true; }
  void SendAhead(std::uint64_t action, const KeyPath::Steps& steps, const std::u32string& scan,
                 bool operatorsPage, const std::u32string& typed) override;
  void Run(const KeyPath::Steps& steps) override;
  std::optional<KeyPath::Outcome> Focus(std::uint64_t action, const KeyPath::Steps& steps) override;
  std::optional<KeyPath::Outcome> Arrive(std::uint64_t action,
                                         const KeyPath::Steps& steps) override;
  void Confirm(std::uint64_t action) override;
  void Recheck(std::uint64_t action, bool late) override;

  // The engine's signals.
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error,
                               gpointer self);
  static void OnProgress(WebKitWebView* view, GParamSpec*, gpointer self);
  static void OnTitle(WebKitWebView* view, GParamSpec*, gpointer self);
  static void OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                               gpointer self);
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                      gpointer self);
  static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                 gpointer self);
  static gboolean OnShowNotification(WebKitWebView*, WebKitNotification*, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer self);
  static void OnResponsive(WebKitWebView*, GParamSpec*, gpointer self);
  // The page script's reports, and the page's requests that send something.
  static void OnReport(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void OnRequest(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request,
                        gpointer self);
  static void OnRequestFinished(WebKitWebResource* resource, gpointer self);
  static void OnRequestFailed(WebKitWebResource* resource, GError* error, gpointer self);

  // Navigation.
  void GoTo(WebKitBackForwardListItem* item);
  // The user asks to go somewhere, and go() asks the engine. A page the engine already knows
  // not to answer is stopped first; one it finds not answering before this load has started
  // is stopped then, and go() runs again.
  void UserNavigation(std::function<void()> go);
  void StopStuckPage();
  // The engine asks whether a navigation may go on: the control's handler may cancel it.
  bool NavigationAllowed(const char* uri);
  // A navigation that would send a form again waits for the operator's answer.
  void AskToResend(WebKitPolicyDecision* decision, const std::string& uri);
  void ResendAnswered(bool resend, const std::string& uri);
  // The site asks for a user name and password: the operator is asked in a dialog of ours,
  // and what is typed there is given to the engine for this run only.
  enum class SignInAnswer { SignIn, Refused, Gone };
  void AskToSignIn(WebKitAuthenticationRequest* request);
  void SignInAnswered(SignInAnswer answer);
  static void OnSignInCancelled(WebKitAuthenticationRequest* request, gpointer self);
  // The progress a load began ends without one: no page comes.
  void NoPageComes();
  void LoadBegins();
  void LoadEnds();

  // The page's dialogs.
  void OpenNotice(WebKitScriptDialog* dialog);
  void NoticeAnswered(Notice& notice, int response);
  // The view's window is closing: the page's process is ended, its dialog left unanswered.
  bool Closing();

  // The wire to the page script.
  void Report(WebKitJavascriptResult* result);
  void RequestEnded(WebKitWebResource* resource, bool failed, int status = 0);
  void ForgetRequests();
  void Call(protocol::Call call, const PageCall& fields = {});

  browser::TWebBrowser& control_;
  KeyPath& keys_;
  GObjectRef<WebKitWebView> viewRef_;
  WebKitWebView* view_ = nullptr;
  GObjectRef<WebKitBackForwardList> history_;
  GObjectRef<WebKitUserContentManager> manager_;
  bool silent_;
  // The top document's load is under way, as the progress shows it.
  bool loading_ = false;
  // Top documents committed since the view was made.
  std::uint64_t commits_ = 0;
  // Requests followed until they end.
  std::vector<GObjectRef<WebKitWebResource>> requests_;
  // The user's navigation not yet started, and since when.
  std::function<void()> pendingNavigation_;
  gint64 pendingSince_ = 0;
  // The page's notices on screen, and the record of the document shown: when its last notice
  // closed, and whether the operator stopped its notices.
  std::list<std::unique_ptr<Notice>> notices_;
  std::optional<Clock::time_point> lastNoticeClosed_;
  bool noticesStopped_ = false;
  // The navigation waiting for the operator to say whether a form goes again.
  std::unique_ptr<ResendQuestion> resend_;
  // The site's request to sign in, while the operator is asked.
  std::unique_ptr<SignIn> signIn_;
  std::unique_ptr<PageWindows> windows_;
  // What the document chain holds on to: gone with this, and the chain fails then.
  std::shared_ptr<DocumentPage> chainPage_;
};

}  // namespace platform::gtk
