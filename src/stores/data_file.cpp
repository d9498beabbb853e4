#include "stores/data_file.h"

#include "common/files.h"
#include "common/text.h"

namespace corvane {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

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

Result<json::Value> parse_data_text(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) {
    return make_error("expected value" + json::position_suffix(text, 1));
  }
  return json::parse(text);
}

}  // namespace corvane
