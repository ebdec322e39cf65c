// A test double of the platform: controls that only hold their state, a scripted browser with a
// small element table, and an error report that records what it would show.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/WebBrowser.h"
#include "toolkit/Application.h"

namespace fake {

using toolkit::UnicodeString;

// One ordered record of everything the double was asked to do, shared by all its parts.
struct Journal {
  std::vector<std::string> entries;
  void Add(std::string entry) { entries.push_back(std::move(entry)); }
  void Clear() { entries.clear(); }
};

struct BrowserScript {
  bool hasDocument = true;
  // Elements by name or id: how many the page has of each.
  std::map<std::string, int> elements = {{"btnDoarDocumento", 1}, {"chaveAcesso", 1}};
  // A link of the chain that misbehaves: "Document", "all", "Item", "click" or "focus".
  std::set<std::string> unknownMembers;  // GetIDOfName fails
  std::set<std::string> refusedMembers;  // Invoke fails
  bool refuseNavigate = false;
  bool refuseHistory = false;
  bool refuseSilent = false;
  // Events the engine raises from inside a click, as a page's script reacting to it would.
  std::function<void(browser::TWebBrowser&)> onClick;
};

class FakeBackend : public toolkit::Backend {
 public:
  Journal journal;
  BrowserScript browser;
  std::optional<toolkit::TRect> panelRect = toolkit::TRect{52, 2, 202, 19};
  std::string exeName = "/usr/bin/varquelo";
  int pixelsPerInch = 96;
  int showCommand = 1;
  // The client area a maximised main window gets.
  int screenWidth = 1600, screenHeight = 900;
  struct Report {
    UnicodeString title, text;
  };
  std::vector<Report> reports;

  void Initialize(toolkit::TApplication&) override { journal.Add("Initialize"); }
  std::unique_ptr<toolkit::ControlPeer> CreatePeer(toolkit::TControl& control) override;
  std::unique_ptr<toolkit::TimerPeer> CreateTimerPeer(toolkit::TTimer&) override;
  void ShowMainForm(toolkit::TForm& form) override;
  void RunMessageLoop(toolkit::TForm&) override { journal.Add("Loop"); }
  void ShowErrorBox(const UnicodeString& title, const UnicodeString& text) override {
    reports.push_back({title, text});
    journal.Add("Report:" + toolkit::UnicodeToUtf8(text));
  }
  std::string ExeName() const override { return exeName; }
  int ScreenPixelsPerInch() const override { return pixelsPerInch; }
  int StartupShowCommand() const override { return showCommand; }
};

std::string Utf8(const UnicodeString& text);

}  // namespace fake
