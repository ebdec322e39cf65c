/*
 * Plays the platform for the tests: it hands out peers that record calls in the backend's shared
 * journal instead of drawing anything. For a browser control, the peer offers a scripted object
 * chain, Document to all to Item to click or focus, which the program walks by name as it would a
 * real page. Each link consults the backend's BrowserScript when it is called, so a test can
 * change the script at any time before the call. Failures are raised as toolkit exceptions, and
 * the journal shows how far a call got.
 */
#include "FakeBackend.h"

namespace fake {

using browser::DispatchPtr;
using browser::DispId;
using browser::OleVariant;
using toolkit::Exception;

std::string Utf8(const UnicodeString& text) {
  return toolkit::UnicodeToUtf8(text);
}

namespace {

class StatePeer : public toolkit::ControlPeer {
 public:
  StatePeer(FakeBackend& backend, toolkit::TControl& control)
      : backend_(backend), control_(control) {}
  void Changed(toolkit::TProperty) override {}
  // Only panel 1 of a status bar has a rectangle. With panelRect unset the call fails and leaves
  // rect untouched, which lets a test play a panel that cannot be measured.
  bool GetPanelRect(int index, toolkit::TRect& rect) override {
    if (control_.Kind() != toolkit::TControlKind::StatusBar || index != 1 || !backend_.panelRect)
      return false;
    rect = *backend_.panelRect;
    return true;
  }

 private:
  FakeBackend& backend_;
  toolkit::TControl& control_;
};

// One object of the scripted document: the members it answers to by name.
class ScriptedObject : public browser::IDispatchObject {
 public:
  using Call = std::function<OleVariant(const std::vector<OleVariant>&, std::uint16_t, bool)>;
  ScriptedObject(FakeBackend& backend, std::map<std::string, Call> members)
      : backend_(backend), members_(std::move(members)) {}

  // Ids are 1-based positions in names_. Each lookup appends, so asking for "click" twice gives
  // ids 1 and 2, and both stay valid.
  DispId GetIDOfName(const UnicodeString& name) override {
    const std::string key = Utf8(name);
    if (backend_.browser.unknownMembers.count(key) || !members_.count(key)) {
      throw Exception("Unknown name " + key);
    }
    names_.push_back(key);
    return static_cast<DispId>(names_.size());
  }
  OleVariant Invoke(DispId id, std::uint16_t flags, const std::vector<OleVariant>& args,
                    bool wantResult) override {
    // Id 1 maps to names_[0]; at() throws for an id this object never gave out.
    const std::string& name = names_.at(static_cast<std::size_t>(id - 1));
    // Checked before the member runs, so a refused call leaves no entry of its own in the journal.
    if (backend_.browser.refusedMembers.count(name)) throw Exception("Call refused: " + name);
    return members_.at(name)(args, flags, wantResult);
  }

 private:
  FakeBackend& backend_;
  std::map<std::string, Call> members_;
  std::vector<std::string> names_;
};

class ScriptedBrowser : public browser::BrowserPeer {
 public:
  ScriptedBrowser(FakeBackend& backend, browser::TWebBrowser& control)
      : backend_(backend), control_(control) {}
  void Changed(toolkit::TProperty) override {}

  void Navigate(const UnicodeString& url) override {
    // Recorded before the refusal, so a test can see an attempt that failed; the history and
    // silent calls below do the same.
    backend_.journal.Add("Navigate:" + Utf8(url));
    if (backend_.browser.refuseNavigate) throw Exception("Navigation refused");
  }
  void GoBack() override {
    backend_.journal.Add("GoBack");
    if (backend_.browser.refuseHistory) throw Exception("No history");
  }
  void GoForward() override {
    backend_.journal.Add("GoForward");
    if (backend_.browser.refuseHistory) throw Exception("No history");
  }
  void SetSilent(bool silent) override {
    backend_.journal.Add(silent ? "Silent:true" : "Silent:false");
    if (backend_.browser.refuseSilent) throw Exception("Silent refused");
  }

  // Built from the innermost link outwards, since each lambda captures the next one. The lambda
  // named all answers Item, document answers "all" and root answers "Document". The backend and
  // control are held by reference and must outlive the returned objects.
  DispatchPtr ControlDispatch() override {
    FakeBackend& b = backend_;
    browser::TWebBrowser& control = control_;
    auto element = [&b, &control](const std::string& name) {
      auto method = [&b, &control, name](const std::string& verb) {
        return [&b, &control, name, verb](const std::vector<OleVariant>& args, std::uint16_t flags,
                                          bool wantResult) -> OleVariant {
          // A click or focus must be a plain method call: no arguments, no result wanted and no
          // property flag.
          if (!args.empty() || wantResult || flags != browser::DispatchMethod) {
            throw Exception("Bad call of " + verb);
          }
          // Recorded before onClick runs, so whatever the raised events record comes after the
          // click that caused them.
          b.journal.Add(verb + ":" + name);
          if (verb == "click" && b.browser.onClick) b.browser.onClick(control);
          return browser::VarEmpty{};
        };
      };
      return DispatchPtr(std::make_shared<ScriptedObject>(
          b, std::map<std::string, ScriptedObject::Call>{{"click", method("click")},
                                                         {"focus", method("focus")}}));
    };
    auto all = [&b, element](const std::vector<OleVariant>& args, std::uint16_t flags,
                             bool) -> OleVariant {
      if (flags != browser::DispatchMethod || args.size() != 2) throw Exception("Bad Item call");
      const std::string name = Utf8(std::get<UnicodeString>(args[0]));
      const auto index = std::get<std::int32_t>(args[1]);
      b.journal.Add("Item:" + name + "," + std::to_string(index));
      auto found = b.browser.elements.find(name);
      // The value in elements is a count: with 1 button, index 0 finds it and index 1 gives Null,
      // as does an unlisted name. A missing element is thus a value, not an exception here.
      if (found == b.browser.elements.end() || index >= found->second) return browser::VarNull{};
      return element(name);
    };
    // Property reads must carry both flags together; either one alone is rejected.
    const std::uint16_t getFlags = browser::DispatchMethod | browser::DispatchPropertyGet;
    auto document = [&b, all, getFlags](const std::vector<OleVariant>&, std::uint16_t flags,
                                        bool) -> OleVariant {
      if (flags != getFlags) throw Exception("Bad all call");
      return DispatchPtr(std::make_shared<ScriptedObject>(
          b, std::map<std::string, ScriptedObject::Call>{{"Item", all}}));
    };
    auto root = [&b, document, getFlags](const std::vector<OleVariant>&, std::uint16_t flags,
                                         bool) -> OleVariant {
      if (flags != getFlags) throw Exception("Bad Document call");
      b.journal.Add("Document");
      // The read is already in the journal, and the missing document comes back as Empty rather
      // than as an error.
      if (!b.browser.hasDocument) return browser::VarEmpty{};
      return DispatchPtr(std::make_shared<ScriptedObject>(
          b, std::map<std::string, ScriptedObject::Call>{{"all", document}}));
    };
    return std::make_shared<ScriptedObject>(
        b, std::map<std::string, ScriptedObject::Call>{{"Document", root}});
  }

 private:
  FakeBackend& backend_;
  browser::TWebBrowser& control_;
};

// Notes on and off but never fires, and the interval is ignored.
class RecordingTimer : public toolkit::TimerPeer {
 public:
  explicit RecordingTimer(FakeBackend& backend) : backend_(backend) {}
  void Start(unsigned) override { backend_.journal.Add("Timer:on"); }
  void Stop() override { backend_.journal.Add("Timer:off"); }

 private:
  FakeBackend& backend_;
};

}  // namespace

std::unique_ptr<toolkit::ControlPeer> FakeBackend::CreatePeer(toolkit::TControl& control) {
  if (control.Kind() == toolkit::TControlKind::WebBrowser) {
    // The cast relies on Kind() being WebBrowser only for TWebBrowser controls.
    return std::make_unique<ScriptedBrowser>(*this, static_cast<browser::TWebBrowser&>(control));
  }
  return std::make_unique<StatePeer>(*this, control);
}

std::unique_ptr<toolkit::TimerPeer> FakeBackend::CreateTimerPeer(toolkit::TTimer&) {
  return std::make_unique<RecordingTimer>(*this);
}

void FakeBackend::ShowMainForm(toolkit::TForm& form) {
  // A minimised form gets no client size, so its resize handling does not run here.
  if (form.WindowState == toolkit::TWindowState::Minimized) {
    journal.Add("Show:minimised");
    return;
  }
  journal.Add("Show:maximised");
  // The resize enters the program as a platform event would, with the client area the test chose
  // in screenWidth and screenHeight.
  toolkit::AtEventBoundary([&] { form.ClientResizedByPeer(screenWidth, screenHeight); });
}

}  // namespace fake
