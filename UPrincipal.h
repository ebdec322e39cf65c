// The main window: its layout, the browser front end around the page, and the keyboard
// automation that turns Enter into the portal's donation.
#pragma once

#include <cstdint>

#include "browser/WebBrowser.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"

using browser::OleVariant;
using browser::TWebBrowser;
using toolkit::TButton;
using toolkit::TEdit;
using toolkit::TLabel;
using toolkit::TMsg;
using toolkit::TObject;
using toolkit::TPanel;
using toolkit::TProgressBar;
using toolkit::TRect;
using toolkit::TShiftState;
using toolkit::TStatusBar;
using toolkit::TTimer;
using toolkit::UnicodeString;

// The portal page the program opens at start, fixed when the program is built.
extern const UnicodeString HomePageUrl;

// Where the load progress puts the bar: its position and whether it shows.
struct TProgressView {
  int Position;
  bool Visible;
  friend bool operator==(const TProgressView&, const TProgressView&) = default;
};
TProgressView ProgressView(std::int32_t progress, std::int32_t progressMax);

// The bar covers the status bar's panel but for the panel's last 5 pixels.
TRect ProgressBarBounds(const TRect& panel);

class TForm6 : public toolkit::TForm {
 public:
  TForm6();

  TWebBrowser* WebBrowser1;
  TStatusBar* StatusBar1;
  TPanel* Panel1;
  TLabel* Label1;
  TEdit* Edit1;
  TButton* BtnNavegar;
  TButton* BtnVoltar;
  TButton* BtnAvancar;
  TProgressBar* ProgressBar1;
  TTimer* Timer1;

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormResize(TObject* Sender);
  void Timer1Timer(TObject* Sender);

  void AppMessage(TMsg& Msg, bool& Handled);
  void DoarDocumento();

  void Edit1KeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
  void BtnNavegarClick(TObject* Sender);
  void BtnVoltarClick(TObject* Sender);
  void BtnAvancarClick(TObject* Sender);
  void WebBrowser1BeforeNavigate2(TObject* Sender, const OleVariant& URL, bool& Cancel);
  void WebBrowser1CommandStateChange(TObject* Sender, std::int32_t Command, bool Enable);
  void WebBrowser1ProgressChange(TObject* Sender, std::int32_t Progress, std::int32_t ProgressMax);
  void WebBrowser1TitleChange(TObject* Sender, const UnicodeString& Text);
};

extern TForm6* Form6;
