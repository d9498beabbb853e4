/*
 * Reports Brotli decoding as unavailable: every call returns an error, whatever the input.
 */
#include "platform/brotli.h"

namespace corvane::platform {

Result<std::string> decode_brotli(std::span<const unsigned char>) {
  return make_error("this Windows build has no Brotli decoder");
}

}  // namespace corvane::platform
