#include "inventory/process_name.h"

#include <system_error>

namespace corvane {

namespace {

// Paths travel as UTF-8 text; the file system gets them in its own form.
std::filesystem::path path_of(const std::string& text) {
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
  auto [at, added] = by_executable_.try_emplace(*process.executable);
  if (added) at->second = through_executable(*process.executable);
  return at->second;
}

std::optional<RecognisedName> ProcessNamer::through_executable(const std::string& executable) {
  const std::filesystem::path file = path_of(executable);
  if (auto by_file_name = recognised(text_of(file.filename()))) return by_file_name;
  const std::filesystem::path folder = file.parent_path();
  if (folder.empty()) return std::nullopt;
  for (std::string_view known : known_names_in(folder)) {
    std::error_code failed;
    if (std::filesystem::equivalent(folder / path_of(std::string(known)), file, failed) && !failed) {
      return recognised(std::string(known));
    }
  }
  return std::nullopt;
}

const std::vector<std::string_view>& ProcessNamer::known_names_in(const std::filesystem::path& folder) {
  auto [at, added] = known_names_by_folder_.try_emplace(text_of(folder));
  if (!added) return at->second;
  for (std::string_view known : known_process_names()) {
    std::error_code failed;
    if (std::filesystem::exists(folder / path_of(std::string(known)), failed) && !failed) at->second.push_back(known);
  }
  return at->second;
}

}  // namespace corvane
