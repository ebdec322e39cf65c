// Drives the real Varquelo.exe from outside, as a user would, and checks what it shows: its
// windows, their texts and places, the error report, the keys it takes. Run under Wine in the
// same prefix and on the same display as the program.
// Usage: varquelo_driver PATH_TO_VARQUELO_EXE HOME_PAGE_URL

#include <winsock2.h>
// After the sockets header: windows.h first would bring the older one.
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Input.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

std::wstring TextOf(HWND window) {
  wchar_t buffer[1024] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                      2000, &copied);
  return buffer;
}

// The text a window was created or last captioned with, read without asking the program (which
// need not be taking messages yet); an edit box's own text needs TextOf.
std::wstring CaptionOf(HWND window) {
  wchar_t buffer[256] = {};
  GetWindowTextW(window, buffer, 256);
  return buffer;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// The process's top-level windows, hidden ones too when asked.
std::vector<HWND> TopWindowsOf(DWORD process, bool hiddenToo = false) {
  struct Search {
    DWORD process;
    bool hiddenToo;
    std::vector<HWND> found;
  } search{process, hiddenToo, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->process && (s->hiddenToo || IsWindowVisible(window))) {
          s->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND TopWindowOfClass(DWORD process, const std::wstring& className, bool hiddenToo = false) {
  for (HWND window : TopWindowsOf(process, hiddenToo)) {
    if (ClassOf(window) == className) return window;
  }
  return nullptr;
}

std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND Find(HWND parent, const std::wstring& className, const std::wstring& text = L"*") {
  for (HWND window : Descendants(parent)) {
    if (ClassOf(window) == className && (text == L"*" || CaptionOf(window) == text)) return window;
  }
  return nullptr;
}

// Whether a window shows mostly a red sign, as the stop icon is, read from the screen: an
// icon's handle means nothing in another process.
bool ShowsRedSign(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  HDC screen = GetDC(nullptr);
  int red = 0, total = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      const COLORREF c = GetPixel(screen, x, y);
      ++total;
      if (GetRValue(c) > 150 && GetGValue(c) < 110 && GetBValue(c) < 110) ++red;
    }
  }
  ReleaseDC(nullptr, screen);
  return total > 0 && red * 5 > total;
}

// The window's rectangle in its parent's client coordinates.
RECT PlaceOf(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

RECT ClientOf(HWND window) {
  RECT rect;
  GetClientRect(window, &rect);
  return rect;
}

std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// The screen's density, which the program scales its layout (drawn at 96) to.
int pixelsPerInch = 96;
int S(int designPixels) {
  return MulDiv(designPixels, pixelsPerInch, 96);
}

void CheckPlace(HWND window, const RECT& expected, const std::string& name) {
  const RECT actual = window ? PlaceOf(window) : RECT{};
  Check(window && EqualRect(&actual, &expected),
        name + " at " + Describe(expected) + ", is at " + Describe(actual));
}

// Answers every HTTP request on a port of loopback and keeps the paths asked for: the browser
// control asks for the address it opens, even with no HTML engine to show it.
class Listener {
 public:
  Listener() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (socket_ == INVALID_SOCKET ||
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket_, 8) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Listener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    WSACleanup();
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int Port() const { return port_; }
  bool Asked(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
  }

 private:
  void Serve() {
    while (!stop_) {
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(socket_, &ready);
      timeval wait = {0, 100000};
      if (select(0, &ready, nullptr, nullptr, &wait) <= 0) continue;
      SOCKET client = accept(socket_, nullptr, nullptr);
      if (client == INVALID_SOCKET) continue;
      char request[2048];
      const int got = recv(client, request, sizeof request - 1, 0);
      if (got > 0) {
        // "GET /path HTTP/1.1"
        const std::string line(request, static_cast<std::size_t>(got));
        const auto start = line.find(' ') + 1, end = line.find(' ', start);
        if (start > 0 && end != std::string::npos) {
          std::lock_guard<std::mutex> lock(mutex_);
          paths_.push_back(line.substr(start, end - start));
        }
      }
      static const char answer[] = "HTTP/1.0 204 No Content\r\nConnection: close\r\n\r\n";
      send(client, answer, sizeof answer - 1, 0);
      closesocket(client);
    }
  }

  SOCKET socket_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> paths_;
  std::thread thread_;
};

// The window is the browser control's or one inside it.
bool InPage(HWND window) {
  for (; window; window = GetParent(window)) {
    if (ClassOf(window) == L"VarqueloBrowserHost") return true;
  }
  return false;
}

DWORD ProcessOf(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

bool LooksDefault(HWND button) {
  return (GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// What has the focus and how the button looks, for a failed check.
std::string FocusAndLook(HWND form, HWND button) {
  HWND focus = FocusOf(form);
  return " (focus on " +
         (focus ? Narrow(ClassOf(focus)) + " \"" + Narrow(CaptionOf(focus)) + "\""
                : std::string("nothing")) +
         (LooksDefault(button) ? ", default look)" : ", plain look)");
}

// Enter in the address box opens the address typed there and gives the page the keyboard;
// Ctrl+L and F6 take it back to the box, its text selected; Alt+Left with no history does
// nothing, not even a report.
void BrowserKeysAndTheAddressBox(HWND form, HWND edit) {
  Listener listener;
  HWND back = Find(form, L"Button", L"<<");
  if (!edit || !back || listener.Port() == 0) {
    Check(false, "the address box, \"<<\" and a listener are there");
    return;
  }
  // The selection as the box's answer packs it: pointers would not cross into the program.
  const auto selectedWhole = [&] {
    const auto selection = static_cast<DWORD>(SendMessageW(edit, EM_GETSEL, 0, 0));
    // Asked of the box: the length the system keeps for another process's window is not it.
    const auto length = static_cast<WORD>(TextOf(edit).size());
    return FocusOf(form) == edit && LOWORD(selection) == 0 && HIWORD(selection) == length &&
           length > 0;
  };
  const std::wstring address = L"http://127.0.0.1:" + std::to_wstring(listener.Port()) + L"/typed";
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(address.c_str()));
  Click(edit);
  WaitFor([&] { return FocusOf(form) == edit; }, 10000);
  SendKeys({}, VK_END);
  SendKeys({}, VK_RETURN);
  Check(WaitFor([&] { return listener.Asked("/typed"); }, 10000),
        "Enter in the address box opens its address");
  Check(WaitFor([&] { return InPage(FocusOf(form)); }, 10000),
        "after Enter in the address box the page has the keyboard");
  SendKeys({VK_CONTROL}, 'L');
  Check(WaitFor(selectedWhole, 5000), "Ctrl+L from the page: the address box, its text selected");
  SendKeys({}, VK_HOME);
  SendKeys({}, VK_RETURN);
  WaitFor([&] { return InPage(FocusOf(form)); }, 10000);
  SendKeys({}, VK_F6);
  Check(WaitFor(selectedWhole, 5000), "F6 from the page: the address box, its text selected");
  SendKeys({}, VK_RETURN);
  WaitFor([&] { return InPage(FocusOf(form)); }, 10000);
  Check(!IsWindowEnabled(back), "\"<<\" is disabled: no history");
  SendKeys({VK_MENU}, VK_LEFT);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  Check(TopWindowOfClass(ProcessOf(form), L"#32770") == nullptr && InPage(FocusOf(form)),
        "Alt+Left with \"<<\" disabled does nothing, and the page keeps the keyboard");
  // Alt let go alone would put the window in menu mode, where the next scan's keys would go.
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info);
  Check((info.flags & GUI_INMENUMODE) == 0, "after Alt+Left the window is not in menu mode");
}

// Enter on a focused push button: pressed when neither Shift, Ctrl nor Alt is held, however
// the button got the focus. A press of "..." opens the address in the box, a fresh one on the
// listener each time; a key that presses nothing leaves it unasked.
void EnterOnAFocusedButton(DWORD pid, HWND form, HWND edit) {
  HWND go = Find(form, L"Button", L"...");
  HWND panel = Find(form, L"VarqueloPanel");
  Listener listener;
  Check(go && edit && panel && listener.Port() != 0, "the go button and a listener are there");
  if (!go || !edit || !panel || listener.Port() == 0) return;
  RECT inside;
  GetWindowRect(panel, &inside);
  // The panel's empty right part, where a mouse button let go presses nothing.
  const POINT away = {inside.right - 20, (inside.top + inside.bottom) / 2};
  const struct {
    const char* name;
    bool byTab;
    std::vector<WORD> held;
    WORD key;
    bool presses;
  } cases[] = {
      {"mouse-focused, Enter", false, {}, VK_RETURN, true},
      {"mouse-focused, Shift+Enter", false, {VK_SHIFT}, VK_RETURN, false},
      {"mouse-focused, Ctrl+Enter", false, {VK_CONTROL}, VK_RETURN, false},
      {"mouse-focused, Alt+Enter", false, {VK_MENU}, VK_RETURN, false},
      {"mouse-focused, Escape", false, {}, VK_ESCAPE, false},
      {"Tab-focused, Enter", true, {}, VK_RETURN, true},
      {"Tab-focused, Shift+Enter", true, {VK_SHIFT}, VK_RETURN, false},
      {"Tab-focused, Ctrl+Enter", true, {VK_CONTROL}, VK_RETURN, false},
      {"Tab-focused, Escape", true, {}, VK_ESCAPE, false},
      {"mouse-focused after Tab, Enter", false, {}, VK_RETURN, true},
  };
  int round = 0;
  // Each input is seen to take effect before the next is sent: the program can be busy for a
  // moment after a navigation, and input bound for a window that has not got the focus yet
  // would go elsewhere.
  const auto focusOn = [&](HWND window) {
    return WaitFor([&] { return FocusOf(form) == window; }, 10000);
  };
  for (const auto& c : cases) {
    const std::string name = c.name;
    const std::string path = "/press-" + std::to_string(++round);
    const std::wstring address = L"http://127.0.0.1:" + std::to_wstring(listener.Port()) +
                                 std::wstring(path.begin(), path.end());
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(address.c_str()));
    Click(edit);
    if (!focusOn(edit)) {
      Check(false, name + ": the address box takes the focus" + FocusAndLook(form, go));
      continue;
    }
    Check(WaitFor([&] { return !LooksDefault(go); }, 3000),
          name + ": in the address box, the button does not look like the default one");
    if (c.byTab) {
      SendKeys({}, VK_TAB);
    } else {
      PressAndLeave(go, away);
    }
    // Keys typed elsewhere would tell nothing: Enter in the address box opens the same address.
    if (!focusOn(go)) {
      Check(false, name + ": the button takes the focus" + FocusAndLook(form, go));
      continue;
    }
    // The focus shows before the look that follows it.
    Check(WaitFor([&] { return LooksDefault(go); }, 3000),
          name + ": the focused button looks like the default one");
    SendKeys(c.held, c.key);
    if (c.presses) {
      Check(WaitFor([&] { return listener.Asked(path); }, 10000), name + " presses the button");
      Check(WaitFor([&] { return InPage(FocusOf(form)); }, 10000),
            name + ": the page has the keyboard after the press" + FocusAndLook(form, go));
    } else {
      // Once the focus is back in the box, the keys before have been handled.
      Click(edit);
      focusOn(edit);
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      Check(!listener.Asked(path), name + " does not press the button");
    }
    Check(TopWindowOfClass(pid, L"#32770") == nullptr && IsWindowVisible(form),
          name + ": no report, the window stays");
  }
}

}  // namespace

// With VARQUELO_SCREENSHOTS set to a folder, a window's picture as the screen shows it, saved
// there as NAME-DPIdpi.bmp (for the documentation; scripts/windows-screenshots makes PNGs).
void SaveShot(HWND window, const std::string& name) {
  char folder[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("VARQUELO_SCREENSHOTS", folder, MAX_PATH)) return;
  RECT frame, rect;
  GetWindowRect(window, &frame);
  // A maximised window's frame runs past the screen's edges.
  const RECT whole = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  IntersectRect(&rect, &frame, &whole);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ before = SelectObject(memory, picture);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, before);
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  std::vector<char> pixels(stride * static_cast<DWORD>(height));
  GetDIBits(memory, picture, 0, static_cast<UINT>(height), pixels.data(),
            reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  const std::string path =
      std::string(folder) + "\\" + name + "-" + std::to_string(pixelsPerInch) + "dpi.bmp";
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&header, sizeof header, 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
  }
}

// The list of keys not sent, opened with its shortcut: drawn for the screen's density, its
// columns headed.
void TheListAtThisDensity(DWORD pid, HWND form) {
  SetForegroundWindow(form);
  SendKeys({VK_CONTROL, VK_SHIFT}, 'N');
  HWND list = nullptr;
  Check(WaitFor(
            [&] {
              list = TopWindowOfClass(pid, L"VarqueloNotSentList");
              return list != nullptr;
            },
            5000),
        "Ctrl+Shift+N opens the list of keys not sent");
  if (!list) return;
  const RECT client = ClientOf(list);
  Check(client.right == S(644) && client.bottom == S(282),
        "the list's client area is drawn for the density: " + Describe(client));
  HWND view = Find(list, L"SysListView32");
  HWND heading = view ? reinterpret_cast<HWND>(SendMessageW(view, LVM_GETHEADER, 0, 0)) : nullptr;
  Check(heading && SendMessageW(heading, HDM_GETITEMCOUNT, 0, 0) == 3,
        "the list has three headed columns");
  // Its font is another process's handle: window_tests reads it in the list's own process.
  const int keyColumn = view ? static_cast<int>(SendMessageW(view, LVM_GETCOLUMNWIDTH, 1, 0)) : 0;
  Check(keyColumn == S(330),
        "the access key's column is drawn for the density: " + std::to_string(keyColumn));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  SaveShot(list, "list");
  PostMessageW(list, WM_CLOSE, 0, 0);
  Check(WaitFor([&] { return !IsWindow(list); }, 5000), "the list closes");
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s VARQUELO_EXE HOME_PAGE_URL\n", argv[0]);
    return 2;
  }
  const std::wstring homePage = Wide(argv[2]);
  // Real pixels, as the program sees them.
  SetProcessDPIAware();
  HDC screen = GetDC(nullptr);
  pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  std::printf("     the screen has %d pixels per inch\n", pixelsPerInch);
  std::wstring command = L"\"" + Wide(argv[1]) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "cannot start %s\n", argv[1]);
    return 1;
  }
  const DWORD pid = process.dwProcessId;
  // The buttons exist from just before the window shows, and the start-up timer fires a second
  // after: a click posted as soon as they are there is taken from the queue before the timer,
  // whose message comes only when the queue is empty.
  HWND form = nullptr, back = nullptr, forward = nullptr;
  WaitFor(
      [&] {
        form = TopWindowOfClass(pid, L"VarqueloForm", true);
        back = form ? Find(form, L"Button", L"<<") : nullptr;
        forward = form ? Find(form, L"Button", L">>") : nullptr;
        return back && forward;
      },
      20000);
  Check(back && IsWindowEnabled(back) && forward && IsWindowEnabled(forward),
        "both history buttons start enabled");
  // "<<" asks for a step back that there is none of, and the error report shows.
  if (back) PostMessageW(back, BM_CLICK, 0, 0);
  Check(WaitFor([&] { return form && IsWindowVisible(form); }, 20000), "the main window appears");
  if (!form) {
    TerminateProcess(process.hProcess, 1);
    return 1;
  }
  HWND report = nullptr;
  WaitFor([&] { return (report = TopWindowOfClass(pid, L"#32770")) != nullptr; }, 5000);
  Check(report != nullptr, "\"<<\" without history brings up the error report");
  if (report) {
    Check(TextOf(report) == L"Varquelo", "the report is titled \"" + Narrow(TextOf(report)) + "\"");
    Check(GetWindow(report, GW_OWNER) == form, "the report is owned by the main window");
    std::wstring text;
    bool stopIcon = false;
    for (HWND child : Descendants(report)) {
      if (ClassOf(child) != L"Static") continue;
      if (GetWindowLongW(child, GWL_STYLE) & SS_ICON) {
        // Read once the box has painted itself.
        stopIcon = WaitFor([&] { return ShowsRedSign(child); }, 3000);
      } else if (!TextOf(child).empty()) {
        text = TextOf(child);
      }
    }
    Check(stopIcon, "the report shows the stop icon");
    Check(text.rfind(L"GoBack", 0) == 0 && !text.empty() && text.back() == L'.',
          "the report's text is the refusal with a full stop: \"" + Narrow(text) + "\"");
    HWND ok = Find(report, L"Button");
    Check(ok && TextOf(ok) == L"OK", "the report has an OK button");
    // Enter, as the operator would press it: the box's own loop takes it.
    if (ok) PostMessageW(ok, WM_KEYDOWN, VK_RETURN, 1);
    Check(WaitFor([&] { return !IsWindow(report); }, 5000), "Enter closes the report");
  }
  Check(WaitFor([&] { return InPage(FocusOf(form)); }, 5000),
        "at start, after the report of \"<<\", the page has the keyboard");

  Check(TextOf(form) == L"Form6", "the caption reads \"" + Narrow(TextOf(form)) + "\"");
  Check(IsZoomed(form), "the main window is maximised");
  const RECT client = ClientOf(form);
  HWND panel = Find(form, L"VarqueloPanel");
  HWND browser = Find(form, L"VarqueloBrowserHost");
  HWND status = Find(form, L"msctls_statusbar32");
  HWND progress = Find(form, L"msctls_progress32");
  HWND edit = Find(form, L"Edit");
  // The layout at 96 pixels per inch, scaled to the screen; anchored edges keep their scaled
  // distances to the window's edges.
  CheckPlace(panel, {S(8), S(8), client.right - S(8), S(8) + S(81)}, "the panel");
  CheckPlace(browser, {S(8), S(104), client.right - S(8), client.bottom - S(25)}, "the browser");
  CheckPlace(status, {0, client.bottom - S(19), client.right, client.bottom}, "the status bar");
  const struct {
    HWND window;
    int left, top, width, height;
    const char* name;
  } fixed[] = {
      {Find(form, L"Static", L"URL"), 16, 16, 19, 13, "the label"},
      {edit, 16, 32, 289, 21, "the address box"},
      {Find(form, L"Button", L"..."), 308, 30, 25, 25, "the \"...\" button"},
      {back, 339, 30, 75, 25, "the \"<<\" button"},
      {forward, 420, 30, 75, 25, "the \">>\" button"},
  };
  for (const auto& c : fixed) {
    CheckPlace(c.window, {S(c.left), S(c.top), S(c.left) + S(c.width), S(c.top) + S(c.height)},
               c.name);
  }
  Check(progress && GetParent(progress) == status, "the progress bar sits in the status bar");
  if (progress && status) {
    // The middle panel (after the first of 50 pixels, 150 wide), less its last 5 pixels.
    const RECT bar = PlaceOf(progress);
    Check(bar.left >= S(50) && bar.left <= S(50) + 4 && bar.right >= S(200) - 7 &&
              bar.right <= S(200) - 5,
          "the progress bar covers the middle panel: " + Describe(bar));
    Check((GetWindowLongW(status, GWL_STYLE) & SBARS_SIZEGRIP) != 0, "the status bar has a grip");
  }

  // About a second after showing, the timer navigates and the control announces it.
  Check(WaitFor([&] { return edit && TextOf(edit) == homePage; }, 4000),
        "the address box shows the announced home page: \"" + Narrow(edit ? TextOf(edit) : L"") +
            "\"");
  Check(WaitFor([&] { return back && !IsWindowEnabled(back) && !IsWindowEnabled(forward); }, 4000),
        "the history buttons follow the control's command state (no history: both disabled)");

  // Enter bound for the page runs the donation; with no document here its error is swallowed.
  HWND page = browser;
  for (HWND child : Descendants(browser)) page = child;
  PostMessageW(page, WM_KEYDOWN, VK_RETURN, 1);
  PostMessageW(page, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC0000001));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  Check(TopWindowOfClass(pid, L"#32770") == nullptr && IsWindow(form),
        "Enter in the page raises no report (the action's error is swallowed)");

  BrowserKeysAndTheAddressBox(form, edit);
  EnterOnAFocusedButton(pid, form, edit);
  SaveShot(form, "window");
  TheListAtThisDensity(pid, form);

  // A screen-saver request is dropped; any other system command goes through.
  PostMessageW(form, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
  PostMessageW(form, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  Check(WaitFor([&] { return IsIconic(form) != FALSE; }, 5000), "SC_MINIMIZE minimises");

  PostMessageW(form, WM_CLOSE, 0, 0);
  const bool ended = WaitForSingleObject(process.hProcess, 15000) == WAIT_OBJECT_0;
  DWORD code = 1;
  if (ended) GetExitCodeProcess(process.hProcess, &code);
  Check(ended && code == 0, "closing the window ends the program with status 0");
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
