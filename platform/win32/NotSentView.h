// The access keys not sent, on Windows: the run's donations and the keys not sent before the
// status bar's notices, the button that opens the list while it holds keys, a key-loss notice
// that counts the list, marked with the warning icon and the warning sound, that stays until the
// list is opened or the operator dismisses it, the list the operator opens with that button or
// Ctrl+Shift+N (copy, clear, type the keys again into the donation page) beside the keys donated
// this run, and the question when the window closes with keys at risk.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/NotSent.h"

namespace platform::win32 {

class NotSentView {
 public:
  NotSentView();
  ~NotSentView();
  NotSentView(const NotSentView&) = delete;
  NotSentView& operator=(const NotSentView&) = delete;

  // The key path's words (KeyHold::Hooks).
  void Named(const std::vector<toolkit::NamedKey>& keys, std::uint64_t naming);
  void Donated(const std::u32string& key, std::uint32_t typed);
  void Counted(int delta) { list_.CountDonation(delta); }
  void Notice(const std::u16string& text);
  // How many keys wait for the page, as the loop sees it after each message.
  void Waiting(std::size_t count);

  // A message from the loop's queue, before anything else: true when it was the list's
  // shortcut, which opens the list.
  bool Shortcut(const MSG& message, HWND owner);
  // `before`: where the keyboard was before the list was asked for; it goes back there, or to
  // the page, once the list closes.
  void OpenList(HWND owner, HWND before);
  // Asked when the main window closes: false keeps it.
  bool MayClose(HWND owner);

  const toolkit::NotSentKeys& List() const { return list_; }
  toolkit::NotSentKeys& List() { return list_; }
  // What else closing would lose: the key path's keys waiting and answers due.
  std::function<toolkit::KeysAtRisk()> atRisk;

 private:
  void Update();
  void SendAgain(const std::vector<std::u32string>& keys);
  toolkit::NotSentKeys::Clock::time_point TimeOf(std::uint32_t typed) const;

  toolkit::NotSentKeys list_;
  bool lossPending_ = false;
  std::size_t waiting_ = 0;
  // The shortcut's key, whose release is the list's too.
  WPARAM shortcutKey_ = 0;
};

// What the main window asks before it closes; none closes at once.
std::function<bool(HWND)>& CloseGuard();

}  // namespace platform::win32
