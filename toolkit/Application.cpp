/*
 * Runs the main form through the backend and turns what handlers throw into an error box. Forms
 * handed over by CreateForm are owned here, and the first of them is the one Run shows. Errors
 * caught by Guard end in ShowError, which takes its title from the program's path. The constructor
 * publishes the object in the global pointer through which event boundaries find it.
 */
#include "toolkit/Application.h"

#include "toolkit/Translate.h"

namespace toolkit {

TApplication* Application = nullptr;

TApplication::TApplication(Backend& backend) : backend_(backend) {
  Application = this;
}

TApplication::~TApplication() {
  // The forms go while the global still points here, so an event raised by their teardown still
  // finds Guard.
  forms_.clear();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  backend_.Initialize(*this);
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  if (!mainForm_) mainForm_ = form.get();
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (!mainForm_) return;
  TForm& form = *mainForm_;
  if (backend_.StartupShowCommand() == SwShowMinNoActive)
    form.WindowState = TWindowState::Minimized;
  Guard([&] { form.CreateHandle(); });
  // Guard has already reported and swallowed any exception, so a missing handle is what tells of
  // the failure here.
  if (!form.HandleAllocated()) return;
  Guard([&] { form.DoShow(); });
  backend_.ShowMainForm(form);
  // The layout designates no focus; the page is where the operator types.
  for (TControl* child : form.Controls()) {
    if (child->Kind() == TControlKind::WebBrowser) {
      child->SetFocus();
      break;
    }
  }
  backend_.RunMessageLoop(form);
}

bool TApplication::FilterMessage(TMsg& msg) {
  bool handled = false;
  if (OnMessage) Guard([&] { OnMessage(msg, handled); });
  return handled;
}

UnicodeString TApplication::Title() const {
  return ErrorReportTitle(backend_.ExeName());
}

void TApplication::HandleException(const std::exception& error) noexcept {
  ShowError(Utf8ToUnicode(error.what()));
}

void TApplication::HandleUnknownException() noexcept {
  ShowError(Tr(u"Unknown error"));
}

void TApplication::ShowError(const UnicodeString& message) noexcept {
  try {
    backend_.ShowErrorBox(Title(), ErrorReportText(message));
  } catch (...) {
    // Nothing is left to report a failing report with.
  }
}

UnicodeString ErrorReportTitle(const std::string& exePath) {
  UnicodeString path = Utf8ToUnicode(exePath);
  const auto slash = path.find_last_of(u"/\\");
  UnicodeString name = slash == UnicodeString::npos ? path : path.substr(slash + 1);
  const auto dot = name.find(u'.');
  if (dot != UnicodeString::npos) name.resize(dot);
  // Character by character, a surrogate pair being one; a lone surrogate stays as it is.
  UnicodeString title;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char32_t cp = name[i];
    const bool pair = cp >= 0xD800 && cp <= 0xDBFF && i + 1 < name.size() &&
                      name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF;
    // Joins the pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600.
    if (pair) cp = 0x10000 + ((cp - 0xD800) << 10) + (name[++i] - 0xDC00);
    if (!title.empty()) cp = LowerCase(cp);
    if (cp >= 0x10000) {
      title.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      title.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      title.push_back(static_cast<char16_t>(cp));
    }
  }
  return title;
}

UnicodeString ErrorReportText(const UnicodeString& message) {
  // "Failed" becomes "Failed.", while "Failed." and "Failed!" stay, since '!' codes below '.'.
  if (!message.empty() && message.back() > u'.') return message + u'.';
  return message;
}

}  // namespace toolkit
