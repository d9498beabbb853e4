/*
 * Reads a file whole through the platform's input-file calls and sorts the outcome into missing,
 * error or bytes. Anything that is not a regular file, or is larger than the given limit, is
 * refused. read_data_file adds the data-file rules on top: a missing file or one with only white
 * space is empty, and bytes that are not valid UTF-8 are an error. Writing goes straight to the
 * platform's whole-file replacement.
 */
#include "inventory/data_file.h"

#include "common/os_error.h"
#include "common/text.h"
#include "platform/file_io.h"

namespace corvane {

FileRead read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  FileRead result;
  platform::InputFileOpening opening = platform::open_input_file(path);
  if (!opening.file) {
    if (opening.missing) {
      result.missing = true;
    } else {
      result.error = std::move(opening.error);
    }
    return result;
  }
  const platform::InputFile& file = *opening.file;
  auto status = file.status();
  if (!status) {
    result.error = status.error();
    return result;
  }
  if (status.value().kind != platform::FileKind::regular) {
    // A folder, FIFO or device is not a data file; reading it could block or never end.
    result.error = status.value().kind == platform::FileKind::directory ? directory_error_text()
                                                                        : invalid_argument_error_text();
    return result;
  }
  // The size is taken from the file's status before any read, so an oversized file is refused
  // without reading it.
  if (status.value().size > max_bytes) {
    result.error = file_too_large_error_text();
    return result;
  }
  auto bytes = platform::read_to_end(file, max_bytes, static_cast<std::size_t>(status.value().size));
  if (!bytes) {
    result.error = bytes.error();
  } else {
    result.bytes = std::move(bytes).value();
  }
  return result;
}

DataFileText read_data_file(const std::filesystem::path& path) {
  DataFileText out;
  FileRead read = read_whole_file(path, kMaxDataFileBytes);
  // A missing file is not an error here: it reads as empty, the same as a blank one.
  if (read.missing) {
    out.empty = true;
    return out;
  }
  if (read.error) {
    out.error = std::move(read.error);
    return out;
  }
  // This check must come before the trim, because trim_unicode_whitespace requires valid UTF-8.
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

std::string data_file_too_large_text(std::string_view file_name) {
  // The limit is shown in MiB: 16 << 20 shifted right by 20 gives 16.
  return std::string(file_name) + " ficaria com mais de " + std::to_string(kMaxDataFileBytes >> 20) +
         " MiB, o limite dos arquivos de dados: nada foi alterado";
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  return platform::replace_file_contents(path, bytes);
}

}  // namespace corvane
