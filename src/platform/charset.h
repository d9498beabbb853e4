#pragma once
// Decoding text in the legacy encodings of the WHATWG Encoding Standard with the system's own
// converters (ICU on Linux, the Windows code pages on Windows).

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// `bytes` in `encoding` (the standard's canonical name, such as "iso-8859-2" or "shift_jis") as
// UTF-8, each undecodable or unmapped sequence as U+FFFD; nullopt when the system has no
// converter for that encoding.
std::optional<std::string> decode_charset(std::string_view bytes, std::string_view encoding);

}  // namespace corvane::platform
