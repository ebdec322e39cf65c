// The access keys not sent, on GTK: the run's donations, the keys waiting and the count of keys
// not sent in the status bar; the list the operator opens from there or with Ctrl+Shift+N, from
// which the keys are copied, cleared or typed again into the donation page, beside the keys
// donated this run; the question when the window closes with keys at risk; and a key-loss
// notice that stands out (an icon, a colour, the desktop's alert sound), counts the list, and
// stays until the operator dismisses it (its button, or an Escape the page did not want) or
// opens the list.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/Engine.h"
#include "platform/gtk/GObjectRef.h"
#include "toolkit/NotSent.h"

namespace platform::gtk {

class NotSentView {
 public:
  explicit NotSentView(KeyPath& keys);
  ~NotSentView();
  NotSentView(const NotSentView&) = delete;
  NotSentView& operator=(const NotSentView&) = delete;

  // The key path's hooks (KeyPath::Loop::named, donated, counted, notice).
  void Named(const std::vector<toolkit::NamedKey>& keys, std::uint64_t naming);
  void Donated(const std::u32string& key, std::uint32_t typed);
  void Counted(int delta) { list_.CountDonation(delta); }
  // A key-loss notice when keys were just named, any other notice as before.
  void Notice(const toolkit::UnicodeString& text);

  // The loop's event, before anything else sees it: true when it was the list's shortcut.
  bool Shortcut(const GdkEvent& event);
  void OpenList();

  // The status bar's free part, a horizontal box, lent while it exists.
  void UseStatusArea(GtkWidget* box);

 private:
  void Build();
  void AttachToWindow();
  void Update();
  void DismissLoss();
  bool MayClose();
  bool KeepClipboard(const std::string& text);
  void TakeBackHandedKey();
  void SendAgain(std::vector<std::u32string> keys);
  void SendOnceActive(int tries);
  void PutKeys(const std::vector<std::u32string>& keys);
  void FillRows(GtkWidget* rows) const;
  void FillDonated(GtkWidget* rows) const;
  toolkit::NotSentKeys::Clock::time_point TimeOf(std::uint32_t typed) const;
  // Escape dismisses the key-loss notice when the page did not want it.
  static gboolean OnKeyLeft(GtkWidget* window, GdkEventKey* key, gpointer self);
  static gboolean OnDelete(GtkWidget* window, GdkEvent*, gpointer self);

  KeyPath& keys_;
  toolkit::NotSentKeys list_;
  // Keys were just named: the next notice of the key path is a key-loss one.
  bool lossPending_ = false;
  GtkWidget* area_ = nullptr;
  GtkWidget* donations_ = nullptr;
  GtkWidget* open_ = nullptr;
  GtkWidget* waiting_ = nullptr;
  GtkWidget* loss_ = nullptr;
  GtkWidget* lossText_ = nullptr;
  GtkWindow* window_ = nullptr;
  gulong deleteHandler_ = 0;
  gulong keyHandler_ = 0;
  // The open list's rows and tabs, while it is open.
  GtkWidget* rows_ = nullptr;
  GtkWidget* donatedRows_ = nullptr;
  GtkWidget* tabs_ = nullptr;
  // Which of the list's buttons the tab shown offers.
  std::function<void()> followTab_;
  // The time of day of the keys' clock, from the key events heard.
  toolkit::KeyClock clock_;
  GSourceId poll_;
  GSourceId opening_;
  // Keys to send again once the window is active, and how long that has been waited for.
  std::vector<std::u32string> pending_;
  GSourceId waitActive_;
  int activeTries_ = 0;
  std::size_t shownWaiting_ = static_cast<std::size_t>(-1);
  // The shortcut's key, whose release is the list's too.
  guint16 shortcutCode_ = 0;
  // Answers from the page come after the view may be gone.
  std::shared_ptr<NotSentView*> self_;
};

}  // namespace platform::gtk
