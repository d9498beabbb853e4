// Legacy encodings through ICU's converters.

#include "platform/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace corvane::platform {

namespace {

// The ICU converter for an encoding that ICU decodes as the standard does.
std::string_view icu_converter_name(std::string_view encoding) {
  if (encoding == "iso-8859-8-i") return "ISO-8859-8";
  if (encoding == "gbk" || encoding == "gb18030") return "GB18030";
  if (encoding == "big5") return "Big5-HKSCS";
  if (encoding == "shift_jis") return "windows-31j";
  if (encoding == "euc-kr") return "windows-949";
  return encoding;  // ICU knows the standard's names of the other single-byte and Japanese encodings
}

// Every undecodable or unmapped sequence becomes one U+FFFD (ICU's own substitute would be
// U+001A for some single bytes).
void replace_with_fffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;
  static const UChar replacement = 0xFFFD;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

std::optional<std::string> decode_charset(std::string_view bytes, std::string_view encoding) {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(
      ucnv_open(std::string(icu_converter_name(encoding)).c_str(), &error));
  if (U_FAILURE(error) || !converter) return std::nullopt;
  ucnv_setToUCallBack(converter.get(), replace_with_fffd, nullptr, nullptr, nullptr, &error);
  if (U_FAILURE(error)) return std::nullopt;

  // No encoding here gives more than two UTF-16 units per input byte.
  std::vector<UChar> units(bytes.size() * 2 + 4);
  UChar* target = units.data();
  const char* source = bytes.data();
  ucnv_toUnicode(converter.get(), &target, units.data() + units.size(), &source, bytes.data() + bytes.size(),
                 nullptr, true, &error);
  if (U_FAILURE(error)) return std::nullopt;
  auto length = static_cast<int32_t>(target - units.data());

  std::string out(static_cast<std::size_t>(length) * 3, '\0');
  int32_t written = 0;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, units.data(), length, 0xFFFD,
                     nullptr, &error);
  if (U_FAILURE(error)) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace corvane::platform
