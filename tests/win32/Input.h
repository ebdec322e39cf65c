// Real input for the Windows tests, as the keyboard and the mouse give it (SendInput): the
// program's loop cannot tell it from a user's, and the key state it reads follows it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What the loop's thread saw, in order; the typing thread reads it.
class Journal {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(what);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(events_, {});
  }
  bool Has(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(events_.begin(), events_.end(), what) != events_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Polls until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// The program's main window once it shows; none when it does not come.
inline HWND WaitForMainWindow() {
  HWND window = nullptr;
  if (!WaitFor([&] { return (window = FindWindowW(L"VarqueloForm", nullptr)) != nullptr; },
               10000)) {
    return nullptr;
  }
  WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 10000);
  return window;
}

// Keys held, then one key pressed and let go, then the held ones let go.
inline void SendKeys(const std::vector<WORD>& held, WORD key) {
  std::vector<INPUT> inputs;
  const auto add = [&](WORD vk, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  };
  for (WORD vk : held) add(vk, false);
  add(key, false);
  add(key, true);
  for (auto vk = held.rbegin(); vk != held.rend(); ++vk) add(*vk, true);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

inline void SendMouse(POINT at, DWORD button) {
  // Two presses close together would be a double click, which does not move the focus.
  static auto lastPress = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  if (button == MOUSEEVENTF_LEFTDOWN) {
    std::this_thread::sleep_until(lastPress +
                                  std::chrono::milliseconds(GetDoubleClickTime() + 100));
    lastPress = std::chrono::steady_clock::now();
  }
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | button;
  SendInput(1, &input, sizeof input);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

inline POINT CentreOf(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

inline void Click(HWND window) {
  SendMouse(CentreOf(window), 0);
  SendMouse(CentreOf(window), MOUSEEVENTF_LEFTDOWN);
  SendMouse(CentreOf(window), MOUSEEVENTF_LEFTUP);
}

// A press on the window let go elsewhere: the window takes the focus and is not clicked.
inline void PressAndLeave(HWND window, POINT away) {
  SendMouse(CentreOf(window), 0);
  SendMouse(CentreOf(window), MOUSEEVENTF_LEFTDOWN);
  SendMouse(away, 0);
  SendMouse(away, MOUSEEVENTF_LEFTUP);
}

// The window with the keyboard focus in the thread that owns the given window.
inline HWND FocusOf(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return info.hwndFocus;
}
