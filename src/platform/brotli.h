#pragma once
// Brotli (RFC 7932) decoding of data the build compressed, such as the embedded page. Linux uses
// libbrotlidec. The Windows build has no decoder (Debian has no Brotli library for MinGW-w64):
// there every call fails with a text that says so.

#include <span>
#include <string>

#include "common/result.h"

namespace corvane::platform {

// The decoded bytes, or why they cannot be had: a truncated or invalid stream, or data after its
// end.
Result<std::string> decode_brotli(std::span<const unsigned char> data);

}  // namespace corvane::platform
