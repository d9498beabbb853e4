/*
 * Lets one process per session and identifier run, and forwards each later launch's arguments to
 * it. claim creates a named mutex; the process that creates it first keeps it and calls listen,
 * which makes a hidden window named after the identifier. A later launch gets nullptr from claim
 * and calls hand_over, which finds that window by class and name and sends it encode_handover's
 * bytes as WM_COPYDATA. The receiving procedure decodes them, queues them and runs the callback
 * from a message it posts to itself.
 */
#include "platform/windows/gui/single_instance.h"

#include <thread>
#include <utility>

#include "platform/windows/gui/win32.h"

namespace corvane::platform::win {

namespace {

constexpr const wchar_t* kInstanceClass = L"corvane.instance";
// Marks the hand-over among other WM_COPYDATA messages ("CVH1").
constexpr ULONG_PTR kHandoverTag = 0x43564831;
// A command line holds at most 32,767 UTF-16 units; anything far beyond is not a hand-over.
constexpr std::size_t kMaxHandoverBytes = 1024 * 1024;
// Posted to the instance window itself so queued hand-overs run after WM_COPYDATA has been
// answered.
constexpr UINT kRunHandovers = WM_APP + 1;

std::wstring mutex_name(const std::string& identifier) { return L"Local\\" + to_wide(identifier); }

// The windows of the instance's class that bear `name`: message-only ones, as the instance makes
// its window, then top-level ones, where the system may put it instead (Wine has, now and then).
std::vector<HWND> instance_windows(const std::wstring& name) {
  // Caps the search across both passes; windows beyond 64 are not tried.
  constexpr std::size_t kMostWindows = 64;
  std::vector<HWND> found;
  for (HWND parent : {HWND_MESSAGE, static_cast<HWND>(nullptr)}) {
    HWND after = nullptr;
    while (found.size() < kMostWindows &&
           (after = FindWindowExW(parent, after, kInstanceClass, name.c_str())) != nullptr) {
      found.push_back(after);
    }
  }
  return found;
}

}  // namespace

// Example: folder C:\w with arguments a and b gives the bytes C:\w, 0, a, 0, b, 0. An empty
// argument becomes a lone zero byte and so survives decoding.
std::string encode_handover(const Handover& handover) {
  std::string out;
  auto put = [&out](const std::string& text) {
    // A zero byte cannot occur in a Windows argument or path; cut there rather than split.
    out.append(text.substr(0, text.find('\0')));
    out.push_back('\0');
  };
  put(handover.working_folder);
  for (const auto& argument : handover.arguments) put(argument);
  return out;
}

std::optional<Handover> decode_handover(std::string_view bytes) {
  // Because the last byte is zero, find always succeeds below and the loop ends exactly at the
  // end. A single zero byte decodes to an empty folder and no arguments.
  if (bytes.empty() || bytes.back() != '\0' || bytes.size() > kMaxHandoverBytes) return std::nullopt;
  Handover handover;
  bool first = true;
  while (!bytes.empty()) {
    const auto end = bytes.find('\0');
    std::string text(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    if (first) {
      handover.working_folder = std::move(text);
      first = false;
    } else {
      handover.arguments.push_back(std::move(text));
    }
  }
  return handover;
}

bool valid_instance_identifier(std::string_view identifier) {
  // The allowed characters leave out the backslash, so the identifier stays one name under Local\.
  if (identifier.empty() || identifier.size() > 200) return false;
  for (char c : identifier) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::string& identifier) {
  if (!valid_instance_identifier(identifier)) return make_error("invalid application identifier " + identifier);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name(identifier).c_str());
  // Read at once, because CreateMutexW reports an existing mutex through the last error even when
  // it succeeds.
  const DWORD error = GetLastError();
  if (mutex == nullptr) {
    // Held by a process this one may not open (another user's rights in this session): it runs.
    if (error == ERROR_ACCESS_DENIED) return std::unique_ptr<SingleInstance>();
    // Puts back the code saved right after CreateMutexW, for last_error.
    SetLastError(error);
    return last_error("cannot create the single-instance mutex");
  }
  // The name already existed, so another process holds the instance: this handle is closed and the
  // caller gets nullptr.
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return std::unique_ptr<SingleInstance>();
  }
  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  instance->identifier_ = to_wide(identifier);
  // The mutex stays open for the object's life; the destructor closes it, which frees the name
  // once no other handle remains.
  instance->mutex_ = mutex;
  return instance;
}

Status SingleInstance::listen(std::function<void(Handover)> on_handover) {
  on_handover_ = std::move(on_handover);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &SingleInstance::procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kInstanceClass;
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return last_error("cannot register the single-instance window class");
  }
  // Named after the identifier and of kInstanceClass so that hand_over can find it with
  // FindWindowExW; `this` is passed for procedure to bind.
  hwnd_ = CreateWindowExW(0, kInstanceClass, identifier_.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                          GetModuleHandleW(nullptr), this);
  if (hwnd_ == nullptr) return last_error("cannot create the single-instance window");
  // A later launch with fewer rights (not elevated) still reaches this one.
  ChangeWindowMessageFilterEx(hwnd_, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  return ok_status();
}

SingleInstance::~SingleInstance() {
  if (hwnd_ != nullptr) {
    // Cleared first, so messages sent during DestroyWindow go to DefWindowProcW.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

LRESULT CALLBACK SingleInstance::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<SingleInstance*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);

  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // FALSE tells the sender the hand-over was refused; other WM_COPYDATA senders and undecodable
    // bytes are turned away this way.
    if (data == nullptr || data->dwData != kHandoverTag || data->lpData == nullptr) return FALSE;
    auto handover = decode_handover(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
    if (!handover) return FALSE;
    // The data lives only during this message; the callback runs after the sender got its answer.
    self->pending_.push_back(std::move(*handover));
    PostMessageW(hwnd, kRunHandovers, 0, 0);
    return TRUE;
  }
  if (message == kRunHandovers) {
    // Takes the whole queue at once: several kRunHandovers may be queued, and the first drains
    // them all, so later ones find it empty. A callback that handles more messages adds to a fresh
    // queue.
    auto pending = std::exchange(self->pending_, {});
    for (auto& handover : pending) {
      if (self->on_handover_) self->on_handover_(std::move(handover));
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

Status hand_over(const std::string& identifier, const Handover& handover, std::chrono::milliseconds patience) {
  const std::wstring name = to_wide(identifier);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::vector<HWND> targets;
  for (;;) {
    targets = instance_windows(name);
    // Polls every 50 ms until a window exists or the deadline passes; a patience of 0 searches
    // once.
    if (!targets.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (targets.empty()) return make_error("the running instance did not answer");

  const std::string bytes = encode_handover(handover);
  COPYDATASTRUCT data{};
  data.dwData = kHandoverTag;
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = const_cast<char*>(bytes.data());
  // Each window gets the full patience again, not what the search left over.
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(patience).count();
  Status outcome = make_error("the running instance did not answer");
  // The first window that takes the hand-over is the running instance's.
  for (HWND target : targets) {
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    if (pid == 0) continue;  // gone meanwhile
    // Lets that process take the foreground when its callback brings a window forward; granted
    // before sending, so it already holds while the callback runs.
    AllowSetForegroundWindow(pid);
    DWORD_PTR answer = 0;
    // SMTO_ABORTIFHUNG gives up at once on a window that is not answering. A failure or timeout
    // moves on to the next window, keeping the last error.
    if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                            static_cast<UINT>(wait), &answer) == 0) {
      outcome = last_error("the running instance did not answer");
    } else if (answer != TRUE) {
      outcome = make_error("the running instance refused the hand-over");
    } else {
      return ok_status();
    }
  }
  return outcome;
}

}  // namespace corvane::platform::win
