#pragma once
// The protected list: folders and process ids the user marked so that they are never stopped, kept
// in "corvane-protected.json" in the data folder. Nothing is cached: every use reads the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace corvane {

// Two sets, each kept in insertion order without duplicates. Folders are stored exactly as the
// toggle received them.
struct ProtectedList {
  std::vector<std::string> folders;
  std::vector<std::uint32_t> pids;
};

std::filesystem::path protected_list_path(const std::filesystem::path& data_folder);

// The list under the lenient rule: a missing, unreadable, non-UTF-8, blank or unparsable file
// gives an empty list. Never fails.
ProtectedList load_protected(const std::filesystem::path& data_folder);

// The list under the strict rule: like load_protected, but a file that exists and cannot be read,
// is not UTF-8 or does not parse is an error with the reader's text. A missing or blank file is
// an empty list.
Result<ProtectedList> load_protected_strict(const std::filesystem::path& data_folder);

// The protected list prepared for the protected test: the normalize_folder form of every folder,
// all in one text, with the folders' order by text, and the pids, sorted. A kill request builds it
// once and its jobs share it read-only; it holds about as much as the folders' text.
class ProtectedLookup {
 public:
  ProtectedLookup() = default;  // nothing protected
  explicit ProtectedLookup(const ProtectedList& list);

  bool has_pid(std::uint32_t pid) const;
  // Whether some folder's normalize_folder form is `normalized`.
  bool has_normalized_folder(std::string_view normalized) const;

 private:
  friend class ProtectedLookupBuilder;

  // The normalised folder number `n`.
  std::string_view folder(std::uint32_t n) const;

  std::string folders_;               // the normalised folders one after another
  std::vector<std::uint32_t> ends_;   // where each folder ends in folders_
  std::vector<std::uint32_t> order_;  // the folders' numbers, by their text
  std::vector<std::uint32_t> pids_;   // sorted
};

// The list of `data_folder` prepared for the protected test, read under the strict rule (the same
// errors as load_protected_strict) straight into its prepared form, without the list itself.
Result<ProtectedLookup> load_protected_lookup(const std::filesystem::path& data_folder);
// read_protected_text's reading of `text` into the prepared form; the text is dropped as soon as
// it has been read.
Result<ProtectedLookup> read_protected_lookup(std::string text);

// True when `pid` is in the pids, or when the normalize_folder form of `folder` equals the
// normalize_folder form of a stored folder (equality only: a subfolder is not protected).
bool is_protected(const ProtectedLookup& list, const std::optional<std::string>& folder,
                  std::optional<std::uint32_t> pid);

// Reads the list from JSON text: an object with the keys `folders` and `pids` (each at most once,
// other keys skipped, an absent key an empty set), or an array of at most two elements (folders,
// then pids). Repeated elements collapse into one. Memory and time stay linear in the text. The
// error is the reader's text with " at line L column C".
Result<ProtectedList> read_protected_text(std::string_view text);

// The reply form: {"folders":[...],"pids":[...]} (json::write_compact gives the text).
json::Value write_protected_list(const ProtectedList& list);
// The file form: the same object pretty-printed with two-space indentation, no final newline.
std::string write_protected_file(const ProtectedList& list);

// The body of get_protected: load_protected in the reply form. Never fails.
json::Value get_protected(const std::filesystem::path& data_folder);

// The body of toggle_protected. Under the file's lock: loads the list strictly (an existing file
// that cannot be read or parsed is an error and stays untouched), removes the first stored folder
// whose normalised form equals the folder's or else adds the folder unchanged, then removes or
// adds the pid, writes the whole file and replies with the new list. A failed write answers with
// the system's error text and leaves the old file.
Result<json::Value> toggle_protected(const std::filesystem::path& data_folder,
                                     std::optional<std::string> folder,
                                     std::optional<std::uint32_t> pid);

}  // namespace corvane
