#pragma once
// The name a process is listed under. A program can change the name the system lists it by (a
// Node.js server that sets its title, a tool that renames itself through the system), so a name
// the classification table does not know is looked up again through the process's executable.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inventory/process_entry.h"
#include "platform/process_table.h"

namespace corvane {

struct RecognisedName {
  std::string name;  // the name the row shows
  Kind kind = Kind::node;
};

// Finds the recognised name of each process of one scan, in this order:
// 1. the process's own name, when the classification table knows it: it is the name the program
//    was started by ("python3" where python3 links to python3.11, "claude" for an agent script
//    run by node through its first line);
// 2. else the file name of its executable ("node" for a server that renamed itself);
// 3. else a name of the table in the executable's own folder that is the same file (a versioned
//    python3.11 that python3 links to).
// What was found for an executable, and which known names a folder holds, is kept for the rest of
// the scan, so each folder is looked through once and each executable compared once.
class ProcessNamer {
 public:
  std::optional<RecognisedName> operator()(const platform::ProcessInfo& process);

  // Every name the scan could have given `process` since it started, as far as the process still
  // shows them: the name it gives it now (the name above, else the process's own name), and each
  // name of the table among its own name, its executable's
  // file name, the names in the executable's folder that are the same file, and the file names of
  // its first two arguments (the program as it was started, and the script an interpreter runs).
  // A program that renamed itself keeps some of them; one that also rewrote its arguments (a
  // Node.js title) may keep none but its executable's.
  std::vector<std::string> possible_names(const platform::ProcessInfo& process);

 private:
  std::optional<RecognisedName> through_executable(const std::string& executable);
  // The names of the table in the folder of `file` that are the same file, in table order; the
  // first alone with `first_only`.
  std::vector<std::string_view> same_file_names(const std::filesystem::path& file, bool first_only);
  // The known names that exist in `folder`, in table order.
  const std::vector<std::string_view>& known_names_in(const std::filesystem::path& folder);

  std::unordered_map<std::string, std::optional<RecognisedName>> by_executable_;
  std::unordered_map<std::string, std::vector<std::string_view>> known_names_by_folder_;
};

}  // namespace corvane
