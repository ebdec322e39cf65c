/*
 * Builds the browser window and turns its events into page loads, button states, a caption and a
 * progress bar. The constructor creates the controls and wires their events; FormCreate then fills
 * the address box, and FormShow starts a timer whose tick loads that address. Separately, an
 * application-wide message hook answers Enter by clicking one element of the loaded page and
 * focusing another through late-bound calls, which throw when a link of the chain is absent.
 */
#include "UPrincipal.h"

#include <limits>

#include "HomePage.h"
#include "toolkit/Settings.h"

const UnicodeString HomePageUrl = VARQUELO_HOME_PAGE_URL;

TForm6* Form6 = nullptr;

using namespace toolkit;
using browser::DispatchMethod;
using browser::DispatchPropertyGet;
using browser::LateInvoke;
using browser::ObjectOf;

// Gives a percentage rounded down: 50 of 200 yields 25. Progress beyond the maximum is not cut to
// 100, so 300 of 200 yields 150. A progress below 1 or a maximum below 2 yields a hidden bar,
// which also rules out dividing by zero.
TProgressView ProgressView(std::int32_t progress, std::int32_t progressMax) {
  if (progress >= 1 && progressMax >= 2) {
    // Widened so that a progress past 21474836 cannot overflow; the quotient is then clamped.
    const long long position = static_cast<long long>(progress) * 100 / progressMax;
    // Matters only for extreme ratios: 2147483647 of 2 gives 107374182350, more than the returned
    // int can hold.
    const long long limit = std::numeric_limits<std::int32_t>::max();
    return {static_cast<int>(position > limit ? limit : position), true};
  }
  return {1, false};
}

TRect ProgressBarBounds(const TRect& panel) {
  return {panel.Left, panel.Top, panel.Right - 5, panel.Bottom};
}

TForm6::TForm6() {
  SetCaption(u"Form6");
  SetClientSize(1153, 700);
  SetFont({u"Tahoma", -11});

  WebBrowser1 = Create<TWebBrowser>(this);
  WebBrowser1->SetBounds(8, 104, 1137, 571);
  WebBrowser1->SetAnchors({true, true, true, true});
  WebBrowser1->SetTabOrder(0);

  StatusBar1 = Create<TStatusBar>(this);
  StatusBar1->SetPanelWidths({50, 150, 50});
  StatusBar1->SetSizeGrip(true);
  StatusBar1->SetBounds(0, 681, 1153, 19);
  StatusBar1->SetAlign(TAlign::Bottom);

  Panel1 = Create<TPanel>(this);
  Panel1->SetBounds(8, 8, 1137, 81);
  Panel1->SetAnchors({true, true, true, false});
  Panel1->SetTabOrder(2);

  Label1 = Create<TLabel>(Panel1);
  Label1->SetBounds(16, 16, 19, 13);
  Label1->SetText(u"URL");

  Edit1 = Create<TEdit>(Panel1);
  Edit1->SetBounds(16, 32, 289, 21);
  Edit1->SetTabOrder(0);

  BtnNavegar = Create<TButton>(Panel1);
  BtnNavegar->SetBounds(308, 30, 25, 25);
  BtnNavegar->SetText(u"...");
  BtnNavegar->SetTabOrder(1);

  BtnVoltar = Create<TButton>(Panel1);
  BtnVoltar->SetBounds(339, 30, 75, 25);
  BtnVoltar->SetText(u"<<");
  BtnVoltar->SetTabOrder(2);

  BtnAvancar = Create<TButton>(Panel1);
  BtnAvancar->SetBounds(420, 30, 75, 25);
  BtnAvancar->SetText(u">>");
  BtnAvancar->SetTabOrder(3);

  ProgressBar1 = Create<TProgressBar>(this);
  ProgressBar1->SetRange(0, 100);
  ProgressBar1->SetPosition(0);
  // Only a starting place: FormResize later moves the bar into the status bar.
  ProgressBar1->SetBounds(995, 8, 150, 17);
  ProgressBar1->SetTabOrder(3);

  Timer1 = CreateTimer();
  Timer1->SetInterval(settings::window::kFirstPageAfterMs);

  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnShow = [this](TObject* s) { FormShow(s); };
  OnResize = [this](TObject* s) { FormResize(s); };
  Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
  Edit1->OnKeyDown = [this](TObject* s, std::uint16_t& k, TShiftState sh) {
    Edit1KeyDown(s, k, sh);
  };
  BtnNavegar->OnClick = [this](TObject* s) { BtnNavegarClick(s); };
  BtnVoltar->OnClick = [this](TObject* s) { BtnVoltarClick(s); };
  BtnAvancar->OnClick = [this](TObject* s) { BtnAvancarClick(s); };
  WebBrowser1->OnBeforeNavigate2 = [this](TObject* s, const OleVariant& u, bool& c) {
    WebBrowser1BeforeNavigate2(s, u, c);
  };
  WebBrowser1->OnCommandStateChange = [this](TObject* s, std::int32_t c, bool e) {
    WebBrowser1CommandStateChange(s, c, e);
  };
  WebBrowser1->OnProgressChange = [this](TObject* s, std::int32_t p, std::int32_t m) {
    WebBrowser1ProgressChange(s, p, m);
  };
  WebBrowser1->OnTitleChange = [this](TObject* s, const UnicodeString& t) {
    WebBrowser1TitleChange(s, t);
  };

  WindowState = TWindowState::Maximized;
  ScaleFromDesign(96);
}

void TForm6::FormCreate(TObject*) {
  // Holds the first load back until FormShow enables the timer.
  Timer1->SetEnabled(false);
  Application->OnMessage = [this](TMsg& msg, bool& handled) { AppMessage(msg, handled); };
  Edit1->SetText(HomePageUrl);
  WebBrowser1->SetSilent(true);
}

void TForm6::FormShow(TObject*) {
  Timer1->SetEnabled(true);
}

void TForm6::Timer1Timer(TObject*) {
  // Stopped before navigating, so a showing of the form leads to one load, not one per interval.
  Timer1->SetEnabled(false);
  WebBrowser1->Navigate(Edit1->Text());
}

// Handled is set only for the screen saver request. It stays untouched for Enter, so the same key
// press can still reach Edit1KeyDown.
void TForm6::AppMessage(TMsg& Msg, bool& Handled) {
  if (Msg.message == WmSysCommand && Msg.wParam == ScScreenSave) {
    Handled = true;
  } else if (Msg.message == WmKeyDown && Msg.wParam == VkReturn) {
    try {
      DoarDocumento();
    } catch (...) {
      // A page without the donation elements is the normal case between donations.
    }
  }
}

namespace {

// Document, then its "all", then the first element of that name or id.
browser::DispatchPtr ElementoDoDocumento(TWebBrowser& browser, const UnicodeString& nome) {
  const auto flags = static_cast<std::uint16_t>(DispatchMethod | DispatchPropertyGet);
  auto documento =
      ObjectOf(LateInvoke(browser.ControlInterface(), u"Document", flags), u"Document");
  auto todos = ObjectOf(LateInvoke(documento, u"all", flags), u"all");
  // Index 0 picks the first of several matches; a result that is no object makes ObjectOf throw
  // with nome in the message.
  return ObjectOf(LateInvoke(todos, u"Item", DispatchMethod, {nome, std::int32_t{0}}), nome);
}

}  // namespace

// Clicks first, then looks the field up from the document as it stands after the click. A missing
// button throws before the focus moves; a missing field throws when the click has already
// happened.
void TForm6::DoarDocumento() {
  LateInvoke(ElementoDoDocumento(*WebBrowser1, settings::page::kDonateButtonName), u"click",
             DispatchMethod, {}, false);
  LateInvoke(ElementoDoDocumento(*WebBrowser1, settings::page::kAccessKeyFieldName), u"focus",
             DispatchMethod, {}, false);
}

void TForm6::Edit1KeyDown(TObject*, std::uint16_t& Key, TShiftState) {
  if (Key == VkReturn) WebBrowser1->Navigate(Edit1->Text());
}

void TForm6::BtnNavegarClick(TObject*) {
  WebBrowser1->Navigate(Edit1->Text());
}

void TForm6::BtnVoltarClick(TObject*) {
  WebBrowser1->GoBack();
}

void TForm6::BtnAvancarClick(TObject*) {
  WebBrowser1->GoForward();
}

void TForm6::WebBrowser1CommandStateChange(TObject*, std::int32_t Command, bool Enable) {
  switch (Command) {
    case browser::CommandNavigateForward:
      BtnAvancar->SetEnabled(Enable);
      break;
    case browser::CommandNavigateBack:
      BtnVoltar->SetEnabled(Enable);
      break;
    default:
      break;
  }
}

// Shows the address about to load, replacing whatever was typed. The cancel flag is left alone.
void TForm6::WebBrowser1BeforeNavigate2(TObject*, const OleVariant& URL, bool&) {
  Edit1->SetText(browser::VarToText(URL));
}

void TForm6::WebBrowser1TitleChange(TObject*, const UnicodeString& Text) {
  SetCaption(Text);
}

void TForm6::WebBrowser1ProgressChange(TObject*, std::int32_t Progress, std::int32_t ProgressMax) {
  const TProgressView view = ProgressView(Progress, ProgressMax);
  ProgressBar1->SetPosition(view.Position);
  ProgressBar1->SetVisible(view.Visible);
}

void TForm6::FormResize(TObject*) {
  TRect panel;
  // Panels count from zero, so index 1 is the second one, given a width of 150 in the constructor.
  if (StatusBar1->Perform(SbGetRect, 1, reinterpret_cast<std::intptr_t>(&panel)) == 0) {
    // Before the status bar's window exists there is nothing to place the bar in yet.
    return;
  }
  // The rectangle is in the status bar's own coordinates, so the bar must be its child for the
  // bounds to fit.
  ProgressBar1->SetParent(StatusBar1);
  const TRect bounds = ProgressBarBounds(panel);
  // Turns edges into a size: a panel from 52 to 202 gives a right edge of 197 and a width of 145.
  ProgressBar1->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left,
                          bounds.Bottom - bounds.Top);
}
