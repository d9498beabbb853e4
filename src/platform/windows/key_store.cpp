// The API key on Windows: protected with DPAPI for the current user (CryptProtectData) and kept in
// one file of the program's own per-user folder, %LOCALAPPDATA%\com.velmora.corvane\api-key.bin.
// Only the protected form is ever written; the file is replaced whole, so a failed store leaves
// the previous key as it was.

#include "platform/key_store.h"

#include <windows.h>
#include <dpapi.h>
#include <shlobj.h>

#include <filesystem>

#include "common/os_error.h"
#include "common/text.h"
#include "platform/file_io.h"
#include "platform/windows/wide.h"

namespace corvane::platform {

namespace {

// Ties the protected form to this use: another program's DPAPI blob does not unprotect as a key.
constexpr char kPurpose[] = "corvane: chave de API";

DATA_BLOB purpose_blob() {
  return DATA_BLOB{static_cast<DWORD>(sizeof kPurpose - 1), reinterpret_cast<BYTE*>(const_cast<char*>(kPurpose))};
}

// The per-user folder of local application data: LOCALAPPDATA, else the system's known folder.
std::optional<std::filesystem::path> local_app_data() {
  wchar_t buffer[32768];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, 32768);
  if (n > 0 && n < 32768) return std::filesystem::path(std::wstring(buffer, n));
  wchar_t* known = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known) != S_OK) {
    CoTaskMemFree(known);
    return std::nullopt;
  }
  std::filesystem::path path(known);
  CoTaskMemFree(known);
  return path;
}

// The stored form: a DPAPI blob of a key is small, so a longer file is no stored key of ours.
constexpr std::size_t kMaxStoredBytes = 1 << 20;

// The whole stored file; nothing when it is missing, unreadable, empty or too long.
std::optional<std::string> read_stored_form(const std::filesystem::path& file) {
  InputFileOpening opening = open_input_file(file);
  if (!opening.file) return std::nullopt;
  auto bytes = read_to_end(*opening.file, kMaxStoredBytes);
  if (!bytes || bytes.value().empty()) return std::nullopt;
  return std::move(bytes).value();
}

std::optional<std::filesystem::path> key_file() {
  auto base = local_app_data();
  if (!base) return std::nullopt;
  return *base / L"com.velmora.corvane" / L"api-key.bin";
}

// Frees what CryptProtectData and CryptUnprotectData hand back, wiping a plain key first.
struct OwnedBlob {
  DATA_BLOB blob{0, nullptr};
  bool secret = false;
  ~OwnedBlob() {
    if (blob.pbData == nullptr) return;
    if (secret) SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
  }
};

}  // namespace

std::optional<std::string> load_api_key() {
  auto file = key_file();
  if (!file) return std::nullopt;
  auto stored = read_stored_form(*file);
  if (!stored) return std::nullopt;
  DATA_BLOB in{static_cast<DWORD>(stored->size()), reinterpret_cast<BYTE*>(stored->data())};
  DATA_BLOB purpose = purpose_blob();
  OwnedBlob plain;
  plain.secret = true;
  if (!CryptUnprotectData(&in, nullptr, &purpose, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain.blob)) {
    return std::nullopt;  // damaged, or protected for another user
  }
  std::string key(reinterpret_cast<const char*>(plain.blob.pbData), plain.blob.cbData);
  // A stored form that is not text cannot be the key the page stored.
  if (!is_valid_utf8(key)) return std::nullopt;
  return key;
}

Status store_api_key(const std::string& key) {
  auto file = key_file();
  if (!file) return make_error(os_error_text(ERROR_PATH_NOT_FOUND));
  if (key.empty()) {
    if (!DeleteFileW(file->c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
        GetLastError() != ERROR_PATH_NOT_FOUND) {
      return make_error(last_os_error_text());
    }
    return ok_status();
  }
  DATA_BLOB in{static_cast<DWORD>(key.size()), reinterpret_cast<BYTE*>(const_cast<char*>(key.data()))};
  DATA_BLOB purpose = purpose_blob();
  OwnedBlob protected_form;
  if (!CryptProtectData(&in, nullptr, &purpose, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &protected_form.blob)) {
    return make_error(last_os_error_text());
  }
  if (!CreateDirectoryW(file->parent_path().c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return make_error(last_os_error_text());
  }
  return replace_file_contents(*file, std::string_view(reinterpret_cast<const char*>(protected_form.blob.pbData),
                                              protected_form.blob.cbData));
}

}  // namespace corvane::platform
