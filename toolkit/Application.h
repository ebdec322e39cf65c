// The application object: the main message loop with its filter, the forms it owns and the
// default error report that every event boundary leads to.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/Controls.h"

namespace toolkit {

class TApplication;

// What a platform supplies to the layer.
class Backend {
 public:
  virtual ~Backend() = default;
  // Brings the platform up on the calling thread, which becomes the user-interface thread.
  virtual void Initialize(TApplication& app) = 0;
  virtual std::unique_ptr<ControlPeer> CreatePeer(TControl& control) = 0;
  virtual std::unique_ptr<TimerPeer> CreateTimerPeer(TTimer& timer) = 0;
  // Displays the main form, whose windows exist, in its window state.
  virtual void ShowMainForm(TForm& form) = 0;
  // Runs the message loop until the main form closes.
  virtual void RunMessageLoop(TForm& mainForm) = 0;
  // A modal message box with a stop icon and an OK button.
  virtual void ShowErrorBox(const UnicodeString& title, const UnicodeString& text) = 0;
  // Full path of the running program file.
  virtual std::string ExeName() const = 0;
  virtual int ScreenPixelsPerInch() const = 0;
  virtual int StartupShowCommand() const = 0;
};

using TMessageEvent = std::function<void(TMsg& msg, bool& handled)>;

class TApplication {
 public:
  explicit TApplication(Backend& backend);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize();
  // The main form's window has a task bar button of its own (as it always has here: there is no
  // hidden application window that could take it).
  bool MainFormOnTaskBar = false;
  TMessageEvent OnMessage;

  template <class T>
  void CreateForm(T*& reference);
  // Shows the main form (its controls' windows, then its OnShow, then the window in the state
  // the start-up show command leaves it) and runs the message loop until it closes.
  void Run();

  // The loop calls this first for every message it takes from its queue; true drops it.
  bool FilterMessage(TMsg& msg);

  // The event boundary: runs a handler and hands any error to the default report.
  template <class F>
  void Guard(F&& handler) noexcept {
    try {
      handler();
    } catch (const std::exception& e) {
      HandleException(e);
    } catch (...) {
      HandleUnknownException();
    }
  }
  void HandleException(const std::exception& error) noexcept;

  UnicodeString Title() const;
  TForm* MainForm() const { return mainForm_; }
  Backend& Platform() const { return backend_; }

 private:
  void HandleUnknownException() noexcept;
  void ShowError(const UnicodeString& message) noexcept;
  // Not AddForm, which windows.h makes a macro of.
  void AdoptForm(std::unique_ptr<TForm> form);

  Backend& backend_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
};

// The one application object, as the platform's component model has it.
extern TApplication* Application;

// Runs a handler the platform calls for an event: its errors go to the default report.
template <class F>
void AtEventBoundary(F&& handler) {
  if (Application) {
    Application->Guard(std::forward<F>(handler));
  } else {
    handler();
  }
}

template <class T>
void TApplication::CreateForm(T*& reference) {
  auto form = std::make_unique<T>();
  reference = form.get();
  AdoptForm(std::move(form));
  reference->DoCreate();
}

// The error report's wording: the program file's name without folder, cut at its first full
// stop, its first character kept and every later letter in lower case.
UnicodeString ErrorReportTitle(const std::string& exePath);
// The error's message, with a full stop appended when its last character codes above '.'.
UnicodeString ErrorReportText(const UnicodeString& message);

}  // namespace toolkit
