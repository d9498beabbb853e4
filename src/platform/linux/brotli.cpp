/*
 * Decodes a complete Brotli stream held in memory into a string. All input is handed to the
 * decoder at once, and output is drained through a 64 KiB buffer until the decoder reports the end
 * of the stream, a truncation or an error.
 */
#include "platform/brotli.h"

#include <brotli/decode.h>

#include <array>
#include <cstdint>
#include <memory>

namespace corvane::platform {

Result<std::string> decode_brotli(std::span<const unsigned char> data) {
  // The deleter frees the decoder state on every return path, including each error return inside
  // the loop.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return make_error("cannot start the Brotli decoder");

  std::string out;
  const std::uint8_t* next_in = data.data();
  std::size_t available_in = data.size();
  std::array<std::uint8_t, 64 * 1024> buffer;
  for (;;) {
    std::uint8_t* next_out = buffer.data();
    std::size_t available_out = buffer.size();
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Whatever this call produced is kept before the result is looked at, so the output of the
    // final, successful call is not lost.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes left over after a complete stream are rejected rather than silently dropped.
        if (available_in != 0) return make_error("data after the end of the Brotli stream");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // All input was given up front, so a request for more means the stream stops early; an
        // empty span ends here too.
        return make_error("truncated Brotli stream");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return make_error(std::string("invalid Brotli data (") +
                          BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())) + ")");
    }
  }
}

}  // namespace corvane::platform
