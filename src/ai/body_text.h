#pragma once
// The text of an HTTP answer's body: decoded by the charset its content type names (labels of the
// WHATWG Encoding Standard), a byte-order mark deciding over the label, bad bytes as U+FFFD.

#include <optional>
#include <string>
#include <string_view>

namespace corvane::ai {

// The `charset` parameter of a content type such as "text/plain; charset=\"latin1\"", unquoted,
// or nullopt when there is none or the media type does not read.
std::optional<std::string> charset_parameter(std::string_view content_type);

// The canonical name of the encoding a WHATWG label stands for ("latin1" → "windows-1252"),
// compared without case and ASCII white space around it; nullopt for a label the standard does
// not know.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// `body` as UTF-8 text: a UTF-8, UTF-16LE or UTF-16BE byte-order mark decides the encoding and is
// dropped; otherwise the content type's charset does; UTF-8 without one or for an unknown label.
std::string decode_body_text(std::string_view body, const std::optional<std::string>& content_type);

// The first `count` characters (Unicode scalar values) of valid UTF-8 `text`.
std::string first_characters(std::string_view text, std::size_t count);

}  // namespace corvane::ai
