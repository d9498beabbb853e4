#pragma once
// One running instance per user session and identifier: a named mutex in the session's namespace
// ("Local\<identifier>") says whether one runs, and a hidden window of the running instance, of
// its own class and named after the identifier, receives each later launch's arguments and
// working folder (WM_COPYDATA). That window is made message-only, but a later launch also looks for
// it among the top-level windows, where the system may have put it. The later launch also lets the
// running instance bring its window to the foreground, which the system otherwise keeps for the
// process the user started last.

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace corvane::platform::win {

// What a later launch hands over.
struct Handover {
  std::vector<std::string> arguments;
  std::string working_folder;
};

// The hand-over's bytes: the working folder and then each argument, each ended by a zero byte.
std::string encode_handover(const Handover& handover);
// nullopt for bytes that encode_handover cannot have written (empty, or not ended by a zero byte).
std::optional<Handover> decode_handover(std::string_view bytes);

// Whether the identifier can name the mutex and the window: letters, digits, '.', '-' and '_'.
bool valid_instance_identifier(std::string_view identifier);

class SingleInstance {
 public:
  // Claims the instance for `identifier`. nullptr (and no error) when another process holds it.
  static Result<std::unique_ptr<SingleInstance>> claim(const std::string& identifier);

  // In the process that holds the instance: starts receiving later launches; `on_handover` runs
  // on this thread from the message loop, once per later launch.
  Status listen(std::function<void(Handover)> on_handover);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance() = default;
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  std::wstring identifier_;
  HANDLE mutex_ = nullptr;
  HWND hwnd_ = nullptr;
  std::function<void(Handover)> on_handover_;
  std::vector<Handover> pending_;
};

// In a later launch: hands `handover` to the running instance of `identifier`, waiting up to
// `patience` for its window to exist (that instance may still be starting), message-only or
// top-level; of several such windows, the first that takes it. An error when none took it.
Status hand_over(const std::string& identifier, const Handover& handover, std::chrono::milliseconds patience);

}  // namespace corvane::platform::win
