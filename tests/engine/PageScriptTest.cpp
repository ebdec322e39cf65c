// The page script in the real engine: one view under the test's own display, small pages loaded
// into it, the protocol's calls made as the program makes them, and what comes back read as the
// program reads it (the reports, and the outcome the key path is told).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/PageScript.h"
#include "toolkit/Settings.h"
#include "toolkit/Types.h"

namespace {

using platform::gtk::CallPageScript;
using platform::gtk::GObjectRef;
using platform::gtk::PageCall;
using platform::gtk::PageReport;
using platform::gtk::ReadPageReport;
using toolkit::ElementStep;
namespace protocol = platform::page_protocol;
using Call = protocol::Call;
using Report = protocol::Report;

constexpr auto kWait = std::chrono::seconds(5);

// The donation's own steps: click the donate button, then focus the access-key field.
const ElementStep kClick{settings::page::kDonateButtonName, 0, u"click"};
const ElementStep kFocus{settings::page::kAccessKeyFieldName, 0, u"focus"};

// The donation page, its own way of seeing the Enter and the click: it records them.
const char kDonationPage[] = R"(<!doctype html><body>
<input id="chaveAcesso"><button id="btnDoarDocumento">Doar</button>
<script>
  window.clicks = [];
  window.pageKeys = [];
  document.getElementById('btnDoarDocumento').addEventListener('click', function () {
    clicks.push(document.getElementById('chaveAcesso').value);
    document.getElementById('chaveAcesso').value = '';
  });
  addEventListener('keydown', function (e) { pageKeys.push(e.key); });
  document.getElementById('chaveAcesso').focus();
</script>)";

// A server on loopback that takes connections and never answers.
struct Silent {
  Silent() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no loopback socket");
    }
    port = ntohs(address.sin_port);
  }
  ~Silent() { close(fd); }
  Silent(const Silent&) = delete;
  Silent& operator=(const Silent&) = delete;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
};

struct Shared {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::vector<PageReport> reports;
  // Messages on the handler that the program would not read as reports.
  int foreign = 0;
  // Windows the pages asked for.
  std::vector<std::string> windows;
  int loadsFinished = 0;
};

Shared* shared = nullptr;

class PageScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared = new Shared;  // NOLINT: one for the suite, deleted in TearDownTestSuite
    auto manager = GObjectRef<WebKitUserContentManager>::Steal(webkit_user_content_manager_new());
    platform::gtk::PreparePageScript(manager.get());
    g_signal_connect(manager.get(),
                     (std::string("script-message-received::") + protocol::kReportHandler).c_str(),
                     G_CALLBACK(OnReport), nullptr);
    auto settings = GObjectRef<WebKitSettings>::Steal(webkit_settings_new());
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    shared->view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(),
                                     "settings", settings.get(), nullptr));
    g_signal_connect(shared->view, "create", G_CALLBACK(OnCreate), nullptr);
    g_signal_connect(shared->view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    shared->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(shared->window), 640, 480);
    gtk_container_add(GTK_CONTAINER(shared->window), GTK_WIDGET(shared->view));
    gtk_widget_show_all(shared->window);
    gtk_window_present(GTK_WINDOW(shared->window));
    gtk_widget_grab_focus(GTK_WIDGET(shared->view));
  }
  static void TearDownTestSuite() {
    gtk_widget_destroy(shared->window);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    delete shared;  // NOLINT
    shared = nullptr;
  }

  static void OnReport(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    if (auto report = ReadPageReport(webkit_javascript_result_get_js_value(result))) {
      shared->reports.push_back(*report);
    } else {
      ++shared->foreign;
    }
  }
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    shared->windows.push_back(uri ? uri : "");
    // Refused, as the program refuses the throwaway window.
    return nullptr;
  }
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) ++shared->loadsFinished;
  }

  void SetUp() override {
    shared->reports.clear();
    shared->windows.clear();
    shared->foreign = 0;
  }

  static bool Within(const std::function<bool()>& done, std::chrono::milliseconds wait = kWait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(500);
    }
    return true;
  }
  // The main loop's own business for a while: what the page does meanwhile has time to come.
  static void Spin(std::chrono::milliseconds wait) {
    Within([] { return false; }, wait);
  }

  static std::optional<PageReport> Find(Report type, std::uint64_t id) {
    for (const PageReport& report : shared->reports) {
      if (report.type == type && report.id == id) return report;
    }
    return std::nullopt;
  }
  static int Count(Report type) {
    int count = 0;
    for (const PageReport& report : shared->reports) count += report.type == type;
    return count;
  }
  static PageReport WaitFor(Report type, std::uint64_t id = 0) {
    std::optional<PageReport> found;
    const bool came = Within([&] { return (found = Find(type, id)).has_value(); });
    if (!came) {
      ADD_FAILURE() << "no report " << protocol::Of(type).name << " " << id;
      return PageReport{.type = type};
    }
    return *found;
  }

  // Loads a page and waits for its script's hello and parsed, and the end of the load.
  static void Load(const std::string& html) {
    shared->reports.clear();
    const int loads = shared->loadsFinished;
    // An address of loopback's discard port: anything it asks for fails at once.
    webkit_web_view_load_html(shared->view, html.c_str(), "http://127.0.0.1:9/doacao");
    ASSERT_TRUE(Within([&] {
      return shared->loadsFinished > loads && Count(Report::Hello) > 0 && Count(Report::Parsed) > 0;
    })) << "the page did not load";
  }

  // A JSON text of the value of `expression` in the page's own world, or in the script's.
  static std::string Evaluate(const std::string& expression, const char* world = nullptr) {
    struct Result {
      bool done = false;
      std::string json;
    } result;
    const std::string source = "JSON.stringify((function () { return " + expression + "; })())";
    webkit_web_view_evaluate_javascript(
        shared->view, source.c_str(), -1, world, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* async, gpointer data) {
          auto* out = static_cast<Result*>(data);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), async, &error);
          if (value && jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            out->json = text;
            g_free(text);
          } else {
            out->json = error ? std::string("error: ") + error->message : "undefined";
          }
          if (value) g_object_unref(value);
          if (error) g_error_free(error);
          out->done = true;
        },
        &result);
    EXPECT_TRUE(Within([&] { return result.done; }));
    return result.json;
  }
  static std::string InPage(const std::string& expression) { return Evaluate(expression); }
  static std::string InScript(const std::string& expression) {
    return Evaluate(expression, protocol::kWorld);
  }

  static void Make(Call call, const PageCall& fields = {}) {
    CallPageScript(shared->view, call, fields);
  }

  // One key press and release as the keyboard makes them: trusted, for the page.
  static void Press(guint keyval) {
    GdkWindow* window = gtk_widget_get_window(shared->window);
    GdkDisplay* display = gdk_window_get_display(window);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->key.window = GDK_WINDOW(g_object_ref(window));
      event->key.send_event = FALSE;
      event->key.time = GDK_CURRENT_TIME;
      event->key.keyval = keyval;
      GdkKeymapKey* found = nullptr;
      gint count = 0;
      if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &found,
                                            &count) &&
          count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(found[0].keycode);
        event->key.group = static_cast<guint8>(found[0].group);
      }
      g_free(found);
      const gunichar c = gdk_keyval_to_unicode(keyval);
      char utf8[8] = {};
      const int length = c != 0 && type == GDK_KEY_PRESS ? g_unichar_to_utf8(c, utf8) : 0;
      event->key.string = g_strndup(utf8, length);
      event->key.length = length;
      gdk_event_set_device(event, keyboard);
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
  }
  // A press and release of the first button at (x, y) of the view, as the mouse makes them.
  static void Click(double x, double y) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(shared->view));
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->button.window = GDK_WINDOW(g_object_ref(window));
      event->button.send_event = FALSE;
      event->button.time = GDK_CURRENT_TIME;
      event->button.x = x;
      event->button.y = y;
      event->button.button = 1;
      gdk_event_set_device(event, pointer);
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
  }
  static void Type(const std::string& text) {
    for (const char c : text) Press(gdk_unicode_to_keyval(static_cast<unsigned char>(c)));
  }
  // The keys reach the page after the loop has passed them on: waits until the field holds
  // what was typed.
  static void TypeInto(const std::string& field, const std::string& text) {
    const std::string before = InPage(field + ".value");
    Type(text);
    const std::string expected = "\"" + before.substr(1, before.size() - 2) + text + "\"";
    EXPECT_TRUE(Within([&] { return InPage(field + ".value") == expected; }))
        << "the field holds " << InPage(field + ".value") << ", not " << expected;
  }
};

// --- The protocol's surface ---

TEST_F(PageScript, EveryCallOfTheTableIsTheScriptsAndThePageSeesNoneOfIt) {
  Load(kDonationPage);
  for (const protocol::Message& call : protocol::kCalls) {
    EXPECT_EQ(InScript("typeof window['" + std::string(protocol::kApi) + "']['" +
                       std::string(call.name) + "']"),
              "\"function\"")
        << call.name;
  }
  // The page's own world has neither the object nor the handler the reports go to.
  EXPECT_EQ(InPage("typeof window['" + std::string(protocol::kApi) + "']"), "\"undefined\"");
  EXPECT_EQ(InPage("typeof (window.webkit && window.webkit.messageHandlers['" +
                   std::string(protocol::kReportHandler) + "'])"),
            "\"undefined\"");
  EXPECT_EQ(Count(Report::Hello), 1);
  EXPECT_EQ(shared->foreign, 0);
}

TEST_F(PageScript, ConfirmIsAnsweredAtOnceAndSaysWhetherThePageIsBeingLeft) {
  Load(kDonationPage);
  Make(Call::Confirm, {.id = 7});
  EXPECT_FALSE(WaitFor(Report::ConfirmAnswered, 7).unloading);
  // The page is left for an address that takes the request and never answers: until the next
  // page comes, its script knows it is being left.
  const Silent server;
  InPage("(location.href = 'http://127.0.0.1:" + std::to_string(server.port) + "/', 1)");
  std::uint64_t id = 8;
  EXPECT_TRUE(Within([&] {
    Make(Call::Confirm, {.id = ++id});
    return WaitFor(Report::ConfirmAnswered, id).unloading;
  }));
  webkit_web_view_stop_loading(shared->view);
}

TEST_F(PageScript, RecheckReportsTheActionAgainAfterWhatThePageQueued) {
  Load(kDonationPage);
  for (const bool late : {false, true}) {
    const std::uint64_t id = late ? 12 : 11;
    Make(Call::Recheck, {.id = id, .late = late});
    const PageReport done = WaitFor(Report::Done, id);
    EXPECT_TRUE(done.outcome.clicked && done.outcome.focused) << late;
    EXPECT_FALSE(done.outcome.refused || done.outcome.setAside) << late;
  }
}

// --- Steps run now, and what the key path is told of them ---

TEST_F(PageScript, RunTellsWhetherTheClickFoundItsElementAndTheFocusStayed) {
  struct Case {
    const char* page;
    bool clicked;
    bool focused;
  };
  const Case cases[] = {
      {kDonationPage, true, true},
      // No donate button: the Enter was no donation.
      {"<input id=chaveAcesso>", false, true},
      // The field cannot take typing: the focus step leaves nothing of ours focused.
      {"<button id=btnDoarDocumento>Doar</button><input id=chaveAcesso disabled>", true, false},
      // The page's click moves the focus elsewhere after the focus step had it.
      {"<button id=btnDoarDocumento>Doar</button><input id=chaveAcesso><input id=other>"
       "<script>btnDoarDocumento.onclick = function () {"
       " setTimeout(function () { other.focus(); }, 0); };</script>",
       true, false},
  };
  std::uint64_t id = 20;
  for (const Case& c : cases) {
    Load(c.page);
    Make(Call::Run, {.id = ++id, .steps = {kClick, kFocus}});
    const PageReport done = WaitFor(Report::Done, id);
    EXPECT_EQ(done.outcome.clicked, c.clicked) << c.page;
    EXPECT_EQ(done.outcome.focused, c.focused) << c.page;
  }
}

TEST_F(PageScript, RunWithoutAnIdRunsTheStepsAndReportsNothing) {
  Load(kDonationPage);
  InPage("(document.getElementById('chaveAcesso').value = '123', 1)");
  Make(Call::Run, {.steps = {kClick}});
  EXPECT_TRUE(Within([] { return InPage("clicks.length") == "1"; }));
  Spin(std::chrono::milliseconds(50));
  EXPECT_EQ(Count(Report::Done), 0);
  EXPECT_EQ(InPage("clicks[0]"), "\"123\"");
}

TEST_F(PageScript, ARefusedClickIsToldAsRefused) {
  // The form's own validation stops the submission: the field is required to match.
  Load(
      "<form onsubmit='return false'><input id=chaveAcesso required pattern='[0-9]{44}'>"
      "<button id=btnDoarDocumento>Doar</button></form>");
  InPage("(document.getElementById('chaveAcesso').value = '12', 1)");
  Make(Call::Run, {.id = 30, .steps = {kClick, kFocus}});
  const PageReport done = WaitFor(Report::Done, 30);
  EXPECT_TRUE(done.outcome.clicked);
  EXPECT_TRUE(done.outcome.refused);
}

// --- The trusted Enter, in the capture listener ---

TEST_F(PageScript, TheTrustedEnterRunsTheExpectedStepsBeforeThePageSeesIt) {
  Load(kDonationPage);
  TypeInto("document.getElementById('chaveAcesso')", "3524");
  Make(Call::Expect, {.id = 40, .steps = {kClick, kFocus}});
  // The call is in the page before the key: a round trip to the script's world makes sure.
  InScript("1");
  Press(GDK_KEY_Return);
  const PageReport done = WaitFor(Report::Done, 40);
  EXPECT_TRUE(done.outcome.clicked);
  EXPECT_TRUE(done.outcome.focused);
  EXPECT_FALSE(done.outcome.setAside);
  EXPECT_EQ(InPage("clicks"), "[\"3524\"]");
  // The donation's Enter is the donation: the page's own listener never had it.
  EXPECT_EQ(InPage("pageKeys.indexOf('Enter')"), "-1");
  EXPECT_EQ(InPage("document.activeElement.id"), "\"chaveAcesso\"");
  // And the engine was told to let go of its records of the keys.
  EXPECT_EQ(shared->windows, std::vector<std::string>{protocol::kForgetKeysAddress});
}

TEST_F(PageScript, AnEnterWithNothingExpectedOrNotTrustedIsThePages) {
  Load(kDonationPage);
  Press(GDK_KEY_Return);
  EXPECT_TRUE(Within([] { return InPage("pageKeys.indexOf('Enter')") != "-1"; }));
  EXPECT_EQ(InPage("clicks.length"), "0");
  // The page's own Enter, made by its script, leaves the expected steps waiting.
  Make(Call::Expect, {.id = 41, .steps = {kClick, kFocus}});
  InScript("1");
  InPage(
      "(document.getElementById('chaveAcesso').dispatchEvent(new KeyboardEvent('keydown',"
      " {key: 'Enter', keyCode: 13, bubbles: true})), 1)");
  Spin(std::chrono::milliseconds(50));
  EXPECT_FALSE(Find(Report::Done, 41));
  EXPECT_EQ(InPage("clicks.length"), "0");
  Press(GDK_KEY_Return);
  EXPECT_TRUE(WaitFor(Report::Done, 41).outcome.clicked);
  EXPECT_EQ(InPage("clicks.length"), "1");
}

TEST_F(PageScript, AScanOnAPageWithoutTheDonateButtonIsTakenBackOutOfTheField) {
  Load(
      "<input id=login><script>login.focus(); window.pageKeys = [];"
      " addEventListener('keydown', function (e) { pageKeys.push(e.key); });</script>");
  TypeInto("document.getElementById('login')", "ab4321");
  Make(Call::Expect, {.id = 42, .steps = {kClick, kFocus}, .scan = "4321"});
  InScript("1");
  Press(GDK_KEY_Return);
  const PageReport done = WaitFor(Report::Done, 42);
  EXPECT_TRUE(done.outcome.setAside);
  EXPECT_FALSE(done.outcome.clicked);
  EXPECT_EQ(InPage("document.getElementById('login').value"), "\"ab\"");
  EXPECT_EQ(InPage("pageKeys.indexOf('Enter')"), "-1");
}

TEST_F(PageScript, AScanOnAPageTheOperatorOpenedIsThePagesFieldAndEnterAlike) {
  Load(
      "<input id=login><script>login.focus(); window.pageKeys = [];"
      " addEventListener('keydown', function (e) { pageKeys.push(e.key); });</script>");
  TypeInto("document.getElementById('login')", "ab4321");
  Make(Call::Expect, {.id = 44, .steps = {kClick, kFocus}, .scan = "4321", .own = true});
  InScript("1");
  Press(GDK_KEY_Return);
  const PageReport done = WaitFor(Report::Done, 44);
  EXPECT_FALSE(done.outcome.setAside);
  EXPECT_FALSE(done.outcome.clicked);
  EXPECT_EQ(InPage("document.getElementById('login').value"), "\"ab4321\"");
  EXPECT_TRUE(Within([] { return InPage("pageKeys.indexOf('Enter')") != "-1"; }));
}

TEST_F(PageScript, WhatIsDonatedIsTheScanThoughThePageClearedTheFieldMeanwhile) {
  Load(kDonationPage);
  TypeInto("document.getElementById('chaveAcesso')", "3524");
  // A timer of the page's empties the field between the scan's last key and its Enter.
  InPage("(document.getElementById('chaveAcesso').value = '', 1)");
  Make(Call::Expect, {.id = 45, .steps = {kClick, kFocus}, .scan = "3524"});
  InScript("1");
  Press(GDK_KEY_Return);
  const PageReport done = WaitFor(Report::Done, 45);
  EXPECT_TRUE(done.outcome.clicked);
  EXPECT_FALSE(done.outcome.setAside);
  EXPECT_EQ(InPage("clicks"), "[\"3524\"]");
}

TEST_F(PageScript, AWithheldEnterClicksNothingAndIsNotThePages) {
  Load(kDonationPage);
  const ElementStep withhold{settings::page::kDonateButtonName, 0, u"withhold"};
  Make(Call::Expect, {.id = 46, .steps = {withhold, kFocus}});
  InScript("1");
  Press(GDK_KEY_Return);
  const PageReport done = WaitFor(Report::Done, 46);
  EXPECT_FALSE(done.outcome.setAside);
  EXPECT_EQ(InPage("clicks.length"), "0");
  EXPECT_EQ(InPage("pageKeys.indexOf('Enter')"), "-1");
}

TEST_F(PageScript, KeysTypedWhereNoFieldTookThemAreWhatTheNextEnterDonates) {
  // A page that keeps the key in its field after the click.
  Load(
      "<input id=chaveAcesso><button id=btnDoarDocumento>Doar</button>"
      "<script>window.clicks = []; btnDoarDocumento.addEventListener('click', function () {"
      " clicks.push(chaveAcesso.value); }); chaveAcesso.focus();</script>");
  TypeInto("document.getElementById('chaveAcesso')", "111");
  Make(Call::Expect, {.id = 47, .steps = {kClick, kFocus}});
  InScript("1");
  Press(GDK_KEY_Return);
  WaitFor(Report::Done, 47);
  // The operator clicks the page away from the field: the next key's characters reach no
  // field, and the field still holds the key just donated.
  Click(320, 400);
  EXPECT_TRUE(Within([] { return InPage("document.activeElement.id") != "\"chaveAcesso\""; }));
  Type("22");
  Spin(std::chrono::milliseconds(50));
  EXPECT_EQ(InPage("document.getElementById('chaveAcesso').value"), "\"111\"");
  Make(Call::Expect, {.id = 48, .steps = {kClick, kFocus}, .typed = u"22"});
  InScript("1");
  Press(GDK_KEY_Return);
  EXPECT_TRUE(WaitFor(Report::Done, 48).outcome.clicked);
  EXPECT_EQ(InPage("clicks"), "[\"111\",\"22\"]");
}

TEST_F(PageScript, TheFirstCharacterAfterADonationReplacesTheKeyLeftInTheField) {
  // A page that keeps the key in its field after the click.
  Load(
      "<input id=chaveAcesso><button id=btnDoarDocumento>Doar</button>"
      "<script>chaveAcesso.focus();</script>");
  TypeInto("document.getElementById('chaveAcesso')", "111");
  Make(Call::Expect, {.id = 43, .steps = {kClick, kFocus}});
  InScript("1");
  Press(GDK_KEY_Return);
  WaitFor(Report::Done, 43);
  Type("22");
  EXPECT_TRUE(Within([] {
    return InPage("document.getElementById('chaveAcesso').value") == "\"22\"";
  })) << InPage("document.getElementById('chaveAcesso').value");
}

// --- A new document: settle and arrive ---

TEST_F(PageScript, SettleWaitsForTheFieldToTakeTypingAndFocusesIt) {
  // An answer page that keeps its field disabled for a moment ("please wait").
  Load(
      "<input id=chaveAcesso disabled><script>setTimeout(function () {"
      " chaveAcesso.disabled = false; }, 200);</script>");
  Make(Call::Settle, {.id = 51, .steps = {kFocus}});
  EXPECT_TRUE(WaitFor(Report::Done, 51).outcome.focused);
  EXPECT_EQ(InPage("document.activeElement.id"), "\"chaveAcesso\"");
  // A page whose field never comes: the step is reported as not focused, not waited for.
  Load("<p>nada</p>");
  Make(Call::Settle, {.id = 52, .steps = {kFocus}});
  EXPECT_FALSE(WaitFor(Report::Done, 52).outcome.focused);
}

TEST_F(PageScript, ArriveKeepsTheFocusThePagePutInAFieldOfItsOwn) {
  Load("<input id=search autofocus><input id=chaveAcesso>");
  Make(Call::Arrive, {.id = 53, .steps = {kFocus}});
  WaitFor(Report::Done, 53);
  EXPECT_EQ(InPage("document.activeElement.id"), "\"search\"");
  // Where the page placed none, the focus step runs.
  Load("<p>nada</p><input id=chaveAcesso>");
  Make(Call::Arrive, {.id = 54, .steps = {kFocus}});
  EXPECT_TRUE(WaitFor(Report::Done, 54).outcome.focused);
  EXPECT_EQ(InPage("document.activeElement.id"), "\"chaveAcesso\"");
}

// --- The page replaces its document or its field ---

TEST_F(PageScript, ADocumentRewrittenByThePageKeepsTheScriptAndSaysHelloAgain) {
  Load(kDonationPage);
  InPage(
      "(document.open(), document.write('<input id=chaveAcesso>"
      "<button id=btnDoarDocumento onclick=\"window.clicked = chaveAcesso.value\">Doar</button>"
      "<script>chaveAcesso.focus()</script>'), document.close(), 1)");
  EXPECT_TRUE(Within([] { return Count(Report::Hello) >= 2; }));
  TypeInto("document.getElementById('chaveAcesso')", "77");
  Make(Call::Expect, {.id = 60, .steps = {kClick, kFocus}});
  InScript("1");
  Press(GDK_KEY_Return);
  EXPECT_TRUE(WaitFor(Report::Done, 60).outcome.clicked);
  EXPECT_EQ(InPage("window.clicked"), "\"77\"");
}

TEST_F(PageScript, TheFocusAndWhatWasTypedFollowAFieldThePageReplaces) {
  Load("<div id=panel><input id=chaveAcesso></div><button id=btnDoarDocumento>Doar</button>");
  Make(Call::Run, {.id = 61, .steps = {kFocus}});
  WaitFor(Report::Done, 61);
  TypeInto("document.getElementById('chaveAcesso')", "98");
  // The page re-renders its panel: a new field, the old one's text not copied.
  InPage("(panel.innerHTML = '<input id=chaveAcesso>', 1)");
  EXPECT_TRUE(Within([] { return InPage("document.activeElement.id") == "\"chaveAcesso\""; }));
  EXPECT_EQ(InPage("document.getElementById('chaveAcesso').value"), "\"98\"");
  // And the next keys go on into it.
  TypeInto("document.getElementById('chaveAcesso')", "7");
}

// --- Frames ---

TEST_F(PageScript, AnEnterInAFrameOfTheSameOriginRunsTheTopDocumentsSteps) {
  Load(
      "<input id=chaveAcesso><button id=btnDoarDocumento "
      "onclick=\"window.clicks = (window.clicks || 0) + 1\">Doar</button>"
      "<iframe id=inner srcdoc=\"<input id=x>\"></iframe>");
  ASSERT_TRUE(Within([] {
    return InPage("!!(inner.contentDocument && inner.contentDocument.getElementById('x'))") ==
           "true";
  }));
  InPage("(inner.contentDocument.getElementById('x').focus(), 1)");
  TypeInto("inner.contentDocument.getElementById('x')", "5");
  Make(Call::Expect, {.id = 70, .steps = {kClick, kFocus}});
  InScript("1");
  Press(GDK_KEY_Return);
  EXPECT_TRUE(WaitFor(Report::Done, 70).outcome.clicked);
  EXPECT_EQ(InPage("window.clicks"), "1");
  EXPECT_EQ(Count(Report::Enter), 0);
  // Each frame's script is its own: only the top document says hello.
  EXPECT_EQ(Count(Report::Hello), 1);
}

TEST_F(PageScript, AnEnterInAFrameOfAnotherOriginAsksTheProgramToTake) {
  // A sandboxed frame has an origin of its own: it cannot reach the top document.
  Load(
      "<input id=chaveAcesso><button id=btnDoarDocumento "
      "onclick=\"window.clicks = (window.clicks || 0) + 1\">Doar</button>"
      "<iframe id=inner sandbox=allow-scripts srcdoc=\"<input id=x>"
      "<script>document.getElementById('x').focus()</script>\"></iframe>");
  Spin(std::chrono::milliseconds(100));
  InPage("(inner.focus(), 1)");
  Make(Call::Expect, {.id = 71, .steps = {kClick, kFocus}});
  InScript("1");
  Press(GDK_KEY_Return);
  EXPECT_TRUE(Within([] { return Count(Report::Enter) == 1; }));
  EXPECT_FALSE(Find(Report::Done, 71));
  // The program's answer, as it makes it.
  Make(Call::Take);
  EXPECT_TRUE(WaitFor(Report::Done, 71).outcome.clicked);
  EXPECT_EQ(InPage("window.clicks"), "1");
}

}  // namespace
