/*
 * Drives the program under test from outside. Program starts a child process with standard input
 * from NUL and both output streams going into one file. The window, tray and menu helpers find and
 * act on its windows through Win32 calls, mostly by polling with poll_until until a state appears.
 * A global test environment adds one placeholder notification icon before the first test and
 * removes it after the last, so Wine's tray window exists while tests run. Tray icons are read as
 * child windows of that tray window, and menu items are chosen by posting keys to the menu window.
 * save_screen_png copies the screen into a top-down 32-bit DIB and encodes it as PNG with WIC.
 */
#include "windows_support.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <wincodec.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/windows/gui/com.h"

namespace corvane::windows_desktop {

namespace {

using platform::win::ComPtr;

// Reads at most 511 characters of the title; a zero length, for no title or a failed call, gives
// an empty string.
std::wstring window_text(HWND window) {
  wchar_t buffer[512] = L"";
  const int length = GetWindowTextW(window, buffer, 512);
  return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The notification area of a desktop is there before any program starts. Wine shows its own only
// while it holds an icon, and the window manager gives the focus to it when it appears: a
// placeholder icon of the tests keeps it there for the whole test program, so that it never takes
// the focus from a window under test.
class StandingNotificationArea : public ::testing::Environment {
 public:
  // Creates a hidden, zero-size tool window whose only job is to own the placeholder icon. After
  // adding the icon it waits until the tray shows one more visible icon. It then waits up to 2
  // seconds for the tray window to take the foreground, so the tray's focus grab happens here
  // rather than during a test.
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"corvane.tests.placeholder";
    RegisterClassExW(&wc);
    owner_ = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             wc.hInstance, nullptr);
    // Counting before the add lets the wait below notice the new icon whatever icons are already
    // shown.
    const std::size_t before = tray_icons().size();
    NOTIFYICONDATAW data = icon_data();
    data.uFlags = NIF_ICON;
    data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    Shell_NotifyIconW(NIM_ADD, &data);
    // Uses the default limit kPatience (30 seconds); the result is ignored, so a tray that never
    // shows the icon only delays start-up.
    poll_until([&] { return tray_icons().size() == before + 1; });
    // Looked up only after the icon appears, because the tray window is there only while it holds
    // an icon.
    HWND area = FindWindowW(L"__winex11_standalone_tray", nullptr);
    // If no tray window was found, area is null and this waits until no window is in the
    // foreground or 2 seconds pass.
    poll_until([&] { return GetForegroundWindow() == area; }, std::chrono::seconds(2));
  }
  // Deletes the icon by the same owner and uID that SetUp used, then destroys the owner window.
  void TearDown() override {
    NOTIFYICONDATAW data = icon_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    if (owner_ != nullptr) DestroyWindow(owner_);
  }

 private:
  // The shell matches icons by hWnd and uID, so NIM_ADD and NIM_DELETE must both be built from
  // this one pair.
  NOTIFYICONDATAW icon_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner_;
    data.uID = 1;
    return data;
  }
  HWND owner_ = nullptr;
};

// Registering during static initialisation makes gtest run SetUp before the first test and
// TearDown after the last; gtest takes ownership of the object.
[[maybe_unused]] const auto* const standing_notification_area =
    ::testing::AddGlobalTestEnvironment(new StandingNotificationArea);

}  // namespace

// Quotes the program and each argument separately and joins them with single spaces.
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  auto quote = [](const std::wstring& argument) {
    // An argument is left bare only when it is non-empty and holds no space, tab, newline,
    // vertical tab or quote. An empty argument becomes "" so it still counts as one argument.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    // A run of backslashes is counted instead of written, because how many to write depends on the
    // character that follows; for example say "hi" becomes "say \"hi\"".
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled and the quote escaped; elsewhere they stay.
      out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
  };
  std::wstring line = quote(program);
  for (const auto& argument : arguments) line += L" " + quote(argument);
  return line;
}

// The stem joins this process's id with a counter that rises on each construction, so Programs
// started by several test processes into one output folder get distinct .err files.
Program::Program(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                 const std::filesystem::path& output_folder, const std::filesystem::path& cwd) {
  static int counter = 0;
  const std::wstring stem = L"program-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
  stderr_path_ = output_folder / (stem + L".err");

  // Both handles must be inheritable, and CreateProcessW is called with inheritance on, for the
  // child to receive them as its standard handles.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE err = CreateFileW(stderr_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A child that reads standard input sees end of file at once.
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  // Output and error share the one file, so stderr_text returns both streams interleaved.
  startup.hStdOutput = err;
  startup.hStdError = err;
  std::wstring line = command_line(program.wstring(), arguments);
  PROCESS_INFORMATION info{};
  // The program path is also passed as the application name, so no search is made; the command
  // line repeats it, quoted, as argument zero. An empty cwd lets the child inherit this process's
  // current folder.
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      cwd.empty() ? nullptr : cwd.c_str(), &startup, &info);
  // Saved at once, before the CloseHandle calls below can overwrite the last error.
  const DWORD error = GetLastError();
  // The parent's copies are closed whether or not the start succeeded; a started child holds its
  // own inherited copies.
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  // The test is marked failed but goes on. process_ stays null, so running, wait_exit and the
  // destructor treat the object as never started.
  if (!started) {
    ADD_FAILURE() << "cannot start " << program.string() << ": error " << error;
    return;
  }
  // Only the process handle is kept, for waits and the exit code.
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  pid_ = info.dwProcessId;
}

// A child still running is killed with exit code 1, and the destructor waits up to 10 seconds for
// it before closing the handle.
Program::~Program() {
  if (process_ == nullptr) return;
  if (running()) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 10000);
  }
  CloseHandle(process_);
}

// A zero-timeout wait tells running from ended: WAIT_TIMEOUT means the process object is not yet
// signalled.
bool Program::running() const { return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

std::optional<DWORD> Program::wait_exit(std::chrono::milliseconds limit) {
  if (process_ == nullptr) return std::nullopt;
  // Any result other than the process ending, whether a timeout or a failed wait, gives nullopt.
  if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

// Reads the whole file as raw bytes, and a missing file gives an empty string. It also works while
// the child still runs, because the file was opened with shared read.
std::string Program::stderr_text() const {
  std::ifstream in(stderr_path_, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Checks every top-level window and keeps those whose owning process id matches. Search travels
// through LPARAM to a captureless lambda, which converts to the plain callback EnumWindows needs.
// Returning TRUE lets the enumeration run to the end.
std::vector<HWND> windows_of(DWORD pid, bool only_visible) {
  struct Search {
    DWORD pid;
    bool only_visible;
    std::vector<HWND> found;
  } search{pid, only_visible, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->pid && (!s->only_visible || IsWindowVisible(window))) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The window list is taken again on each poll, so a window that appears or becomes visible later
// is found. The first exact title match wins, and nullptr comes back once limit passes.
HWND wait_for_window(DWORD pid, const std::wstring& title, bool visible, std::chrono::milliseconds limit) {
  HWND found = nullptr;
  poll_until(
      [&] {
        for (HWND window : windows_of(pid, visible)) {
          if (window_text(window) == title) {
            found = window;
            return true;
          }
        }
        return false;
      },
      limit);
  return found;
}

std::wstring window_title(HWND window) { return window_text(window); }

std::wstring class_name(HWND window) {
  wchar_t buffer[256] = L"";
  const int length = GetClassNameW(window, buffer, 256);
  return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Client coordinates start at 0, so this is the inner size without frame or title bar.
SIZE client_size(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Screen coordinates of the whole window, frame and title bar included.
SIZE outer_size(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Takes a screen DC for each call and releases it; GetPixel gives CLR_INVALID for a point outside
// the screen.
COLORREF screen_pixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// Each FindWindowExW call starts after the previous icon, which walks every child of the icon
// class. Hidden icon windows are skipped, and an absent tray gives an empty list.
std::vector<HWND> tray_icons() {
  std::vector<HWND> icons;
  HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
  if (tray == nullptr) return icons;
  for (HWND icon = FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr); icon != nullptr;
       icon = FindWindowExW(tray, icon, L"__winex11_tray_icon", nullptr)) {
    if (IsWindowVisible(icon)) icons.push_back(icon);
  }
  return icons;
}

// Gives nullptr both when no new icon appeared and when two or more did, so an icon comes back
// only when exactly one is new.
HWND tray_icon_added_since(const std::vector<HWND>& before) {
  HWND added = nullptr;
  for (HWND icon : tray_icons()) {
    if (std::find(before.begin(), before.end(), icon) != before.end()) continue;
    if (added != nullptr) return nullptr;
    added = icon;
  }
  return added;
}

HWND open_tray_menu(HWND icon, UINT button) {
  // The down message carries the matching MK_ flag, and button + 1 is the matching up message
  // (WM_LBUTTONUP or WM_RBUTTONUP). Both messages use client point (4, 4).
  const WPARAM held = button == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON;
  PostMessageW(icon, button, held, MAKELPARAM(4, 4));
  PostMessageW(icon, button + 1, 0, MAKELPARAM(4, 4));
  HWND menu = nullptr;
  poll_until([&] {
    // Searches the whole desktop for a window of the system popup-menu class, so any open popup
    // menu counts, not only one from this icon.
    menu = FindWindowW(L"#32768", nullptr);
    return menu != nullptr && IsWindowVisible(menu);
  });
  // Checked again because poll_until may have stopped at its limit with the menu absent or hidden.
  return menu != nullptr && IsWindowVisible(menu) ? menu : nullptr;
}

std::vector<std::wstring> menu_texts(HWND menu_window) {
  std::vector<std::wstring> texts;
  // MN_GETHMENU asks the menu window for its menu handle; a null answer gives an empty list.
  auto menu = reinterpret_cast<HMENU>(SendMessageW(menu_window, MN_GETHMENU, 0, 0));
  if (menu == nullptr) return texts;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t buffer[256] = L"";
    // One entry per position; an item without a string, such as a separator, gives an empty text.
    const int length = GetMenuStringW(menu, static_cast<UINT>(i), buffer, 256, MF_BYPOSITION);
    texts.emplace_back(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
  }
  return texts;
}

void choose_menu_item(HWND menu_window, int index) {
  // The menu's own loop reads these keys from its thread's queue: Down moves to the first item.
  for (int i = 0; i <= index; ++i) PostMessageW(menu_window, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu_window, WM_KEYDOWN, VK_RETURN, 0);
}

std::string save_screen_png(const std::filesystem::path& file) {
  // Only the primary screen's size is captured, starting at the origin.
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so its rows are already in the order WritePixels
  // takes.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Copies the screen into the DIB while it is selected. The DIB is deselected before the DC is
  // deleted, so the bitmap outlives the DC.
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // A failed CreateDIBSection leaves bits null, and returning here keeps the loop below from
  // writing through it.
  if (bitmap == nullptr) return "cannot capture the screen";
  // The capture has no alpha: every pixel is opaque.
  auto* pixels = static_cast<std::uint8_t*>(bits);
  // Byte 3 of each BGRA pixel is alpha; at 1024 by 768 this sets 786432 bytes, every fourth from
  // index 3.
  for (std::size_t i = 3; i < static_cast<std::size_t>(width) * height * 4; i += 4) pixels[i] = 255;

  std::string error;
  // COM is started for this call and stopped at the end. The inner block ends the ComPtr
  // lifetimes, so every WIC object is released before CoUninitialize.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    IWICImagingFactory* raw_factory = nullptr;
    IWICStream* raw_stream = nullptr;
    IWICBitmapEncoder* raw_encoder = nullptr;
    IWICBitmapFrameEncode* raw_frame = nullptr;
    // Each step runs only while hr still reports success, so the first failure skips the rest and
    // its HRESULT is the one reported. Pointers from skipped steps stay null.
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&raw_factory));
    ComPtr<IWICImagingFactory> factory(raw_factory);
    if (SUCCEEDED(hr)) hr = factory->CreateStream(&raw_stream);
    ComPtr<IWICStream> stream(raw_stream);
    if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE);
    if (SUCCEEDED(hr)) hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &raw_encoder);
    ComPtr<IWICBitmapEncoder> encoder(raw_encoder);
    if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(&raw_frame, nullptr);
    ComPtr<IWICBitmapFrameEncode> frame(raw_frame);
    // A null property bag keeps the encoder's default frame options.
    if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
    if (SUCCEEDED(hr)) hr = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height));
    // Passed by pointer because the encoder may replace it with the nearest format it supports.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
    if (SUCCEEDED(hr)) {
      // The stride is width times 4 bytes, and the buffer size is height times the stride.
      hr = frame->WritePixels(static_cast<UINT>(height), static_cast<UINT>(width) * 4,
                              static_cast<UINT>(width) * height * 4, static_cast<BYTE*>(bits));
    }
    if (SUCCEEDED(hr)) hr = frame->Commit();
    // The frame must be committed before the encoder, whose commit finishes the file.
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    // The HRESULT appears as a signed decimal number.
    if (FAILED(hr)) error = "cannot write the PNG file (HRESULT " + std::to_string(static_cast<long>(hr)) + ")";
  }
  CoUninitialize();
  DeleteObject(bitmap);
  return error;
}

// The running executable's full path, minus its file name.
std::filesystem::path own_folder() {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

}  // namespace corvane::windows_desktop
