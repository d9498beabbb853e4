/*
 * Reads one data file whole and sorts it into empty (missing, or only Unicode white space), error
 * (unreadable, or bytes not valid UTF-8) or text.
 */
#include "stores/data_file.h"

#include "common/files.h"
#include "common/text.h"

namespace corvane {

DataFileText read_data_file(const std::filesystem::path& path) {
  DataFileText out;
  FileRead read = read_whole_file(path);
  if (read.missing) {
    out.empty = true;
    return out;
  }
  if (read.error) {
    out.error = std::move(read.error);
    return out;
  }
  // Checked before the blank test, so a file that is invalid UTF-8 is an error even if it holds
  // only white space.
  if (!is_valid_utf8(read.bytes)) {
    out.error = "stream did not contain valid UTF-8";
    return out;
  }
  if (trim_unicode_whitespace(read.bytes).empty()) {
    out.empty = true;
    return out;
  }
  out.text = std::move(read.bytes);
  return out;
}

}  // namespace corvane
