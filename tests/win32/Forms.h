// The layer's own window the Windows tests type on: an edit box and a captioned button; and the
// handle behind a control of the layer.
#pragma once

#include <windows.h>

#include "platform/win32/WindowPeer.h"
#include "toolkit/Application.h"

inline HWND HandleOf(const toolkit::TControl& control) {
  auto* host = dynamic_cast<platform::win32::Win32Host*>(control.Peer());
  return host ? host->Handle() : nullptr;
}

class EditAndButtonForm : public toolkit::TForm {
 public:
  explicit EditAndButtonForm(const toolkit::UnicodeString& caption) {
    SetClientSize(400, 120);
    Edit = Create<toolkit::TEdit>(this);
    Edit->SetBounds(10, 10, 200, 24);
    Button = Create<toolkit::TButton>(this);
    Button->SetBounds(220, 10, 80, 26);
    Button->SetText(caption);
  }
  toolkit::TEdit* Edit;
  toolkit::TButton* Button;
};
