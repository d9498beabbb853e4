/*
 * Finds the name and kind a process is listed under for one scan. The process's own name is tried
 * first if the table knows it, then its executable's file name, then a known name in the
 * executable's folder that is the same file. Results per executable path, and the known names
 * present per folder, are cached in the ProcessNamer's two maps. So one instance serves one scan,
 * and each path touches the file system once. possible_names reuses operator() and the same folder
 * lookups to gather every recognisable name the process still shows.
 */
#include "inventory/process_name.h"

#include <algorithm>
#include <system_error>

namespace corvane {

namespace {

// Paths travel as UTF-8 text; the file system gets them in its own form.
std::filesystem::path path_of(const std::string& text) {
  // The bytes are copied into a u8string so the path is read as UTF-8, whatever the locale.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string text_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::optional<RecognisedName> recognised(std::string name) {
  auto kind = classify_process_name(name);
  if (!kind) return std::nullopt;
  return RecognisedName{std::move(name), *kind};
}

}  // namespace

std::optional<RecognisedName> ProcessNamer::operator()(const platform::ProcessInfo& process) {
  if (auto own = recognised(process.name)) return own;
  if (!process.executable || process.executable->empty()) return std::nullopt;
  // try_emplace inserts an empty optional. The lookup runs only on first insertion, so an
  // executable that gave no name is cached too and not checked again.
  auto [at, added] = by_executable_.try_emplace(*process.executable);
  if (added) at->second = through_executable(*process.executable);
  return at->second;
}

std::vector<std::string> ProcessNamer::possible_names(const platform::ProcessInfo& process) {
  std::vector<std::string> names;
  auto add = [&names](const std::string& name) {
    if (classify_process_name(name) && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  };
  // The name the scan gives it now, recognised or not.
  auto listed = (*this)(process);
  // The first element is always present, even when unrecognised. add() skips any later name equal
  // to it.
  names.push_back(listed ? listed->name : process.name);
  add(process.name);
  if (process.executable && !process.executable->empty()) {
    const std::filesystem::path file = path_of(*process.executable);
    add(text_of(file.filename()));
    // Passing false collects every same-file name, not just the first.
    for (std::string_view known : same_file_names(file, false)) add(std::string(known));
  }
  // For "/usr/bin/python3 app.py" the candidates are "python3" and "app.py", and add() keeps only
  // those the table knows.
  for (std::size_t i = 0; i < process.args.size() && i < 2; ++i) add(text_of(path_of(process.args[i]).filename()));
  return names;
}

std::optional<RecognisedName> ProcessNamer::through_executable(const std::string& executable) {
  const std::filesystem::path file = path_of(executable);
  // Folder siblings are compared only when the executable's own file name is unknown.
  if (auto by_file_name = recognised(text_of(file.filename()))) return by_file_name;
  const auto same = same_file_names(file, true);
  if (same.empty()) return std::nullopt;
  // The first same-file name in table order wins.
  return recognised(std::string(same.front()));
}

std::vector<std::string_view> ProcessNamer::same_file_names(const std::filesystem::path& file, bool first_only) {
  std::vector<std::string_view> same;
  const std::filesystem::path folder = file.parent_path();
  // A bare file name has no folder to compare against.
  if (folder.empty()) return same;
  for (std::string_view known : known_names_in(folder)) {
    std::error_code failed;
    // The error_code form makes a missing or unreadable file count as not the same instead of
    // throwing.
    if (std::filesystem::equivalent(folder / path_of(std::string(known)), file, failed) && !failed) {
      same.push_back(known);
      if (first_only) break;
    }
  }
  return same;
}

const std::vector<std::string_view>& ProcessNamer::known_names_in(const std::filesystem::path& folder) {
  // A folder holding none of the names is cached as an empty list too. The stored views point into
  // the static name array, so they stay valid.
  auto [at, added] = known_names_by_folder_.try_emplace(text_of(folder));
  if (!added) return at->second;
  for (std::string_view known : known_process_names()) {
    std::error_code failed;
    if (std::filesystem::exists(folder / path_of(std::string(known)), failed) && !failed) at->second.push_back(known);
  }
  return at->second;
}

}  // namespace corvane
