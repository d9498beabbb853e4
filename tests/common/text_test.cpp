#include <gtest/gtest.h>

#include "common/text.h"

namespace corvane {
namespace {

TEST(Text, LossyDecodingReplacesEachMaximalSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
      {"\xe2\x82", "\xEF\xBF\xBD"},                          // cut three-byte sequence: one mark
      {"\xf0\x9f\x98" "x", "\xEF\xBF\xBD" "x"},             // cut four-byte sequence: one mark
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // overlong: each byte
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},                      // a real U+FFFD stays one
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
  EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));
}

TEST(Text, CodePointsAreWrittenAsUtf8AtEveryLengthBoundary) {
  const struct {
    char32_t c;
    std::size_t length;
  } cases[] = {{0x0, 1},    {0x7F, 1},    {0x80, 2},     {0x7FF, 2},     {0x800, 3},
               {0xFFFD, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}};
  for (const auto& [c, length] : cases) {
    std::string out = "x";
    append_utf8(out, c);
    EXPECT_EQ(out.size(), 1 + length) << std::hex << static_cast<unsigned long>(c);
    EXPECT_TRUE(is_valid_utf8(out)) << std::hex << static_cast<unsigned long>(c);
    EXPECT_EQ(to_code_points(out), (std::u32string{U'x', c})) << std::hex << static_cast<unsigned long>(c);
  }
}

TEST(Text, UnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_whitespace("\xe2\x80\x83 a b\t\xc2\xa0"), "a b");  // em space, nbsp
  EXPECT_EQ(trim_unicode_whitespace(" \t "), "");
  auto parts = split_unicode_whitespace("  TCP\xe3\x80\x80" "0.0.0.0:80 \t LISTENING  ");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], "TCP");
  EXPECT_EQ(parts[1], "0.0.0.0:80");
  EXPECT_EQ(parts[2], "LISTENING");
  EXPECT_TRUE(split_unicode_whitespace("").empty());
}

TEST(Text, Lines) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_lines("a\r\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(split_lines("a\n\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(split_lines("a\r\r\n"), (V{"a\r"}));
  EXPECT_EQ(split_lines(""), V{});
  EXPECT_EQ(split_lines("\n"), V{""});
}

TEST(Text, FullLowerCasingIsLocaleFree) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\Dev\\App", "c:\\dev\\app"},
      {"\xc4\xb0", "i\xcc\x87"},                    // İ becomes two code points
      {"I", "i"},                                   // not the Turkish dotless ı
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // final sigma
      {"\xc3\x84RGER", "\xc3\xa4rger"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_unicode(c.in), c.out) << c.in;
}

TEST(Text, LongTextsAreLowerCasedLikeTheirWords) {
  // Long texts go to the Unicode library in pieces; no piece may end inside the context of a
  // final sigma, so the whole reads as each word lower-cased alone.
  std::string words, lowered_words;
  for (int i = 0; words.size() < 300000; ++i) {
    words += i % 3 == 0 ? "\xce\x9f\xce\x94\xce\x9f\xce\xa3 " : "\xc3\x84RGER.\xce\xa3\xce\xa3 ";
    lowered_words += i % 3 == 0 ? "\xce\xbf\xce\xb4\xce\xbf\xcf\x82 " : "\xc3\xa4rger.\xcf\x83\xcf\x82 ";
  }
  EXPECT_TRUE(to_lower_unicode(words) == lowered_words);
  // One word of 150,000 capital sigmas: every one but the last is not final.
  std::string sigmas;
  for (int i = 0; i < 150000; ++i) sigmas += "\xce\xa3";
  std::string lowered_sigmas;
  for (int i = 0; i < 149999; ++i) lowered_sigmas += "\xcf\x83";
  lowered_sigmas += "\xcf\x82";
  EXPECT_TRUE(to_lower_unicode("x" + sigmas) == "x" + lowered_sigmas);
}

TEST(Text, TextsOfTwoGibibytesAndMoreAreMeasuredWith64BitPositions) {
  // 2^31 bytes and more: positions past 2^31-1 no longer fit a 32-bit count.
  const std::size_t size = (std::size_t{1} << 31) + 64;
  std::string text(size, 'a');
  text.replace(1, 2, "\xc3\xa9");            // é near the start
  text.replace(size - 20, 2, "\xc3\xa9");     // and past 2^31
  text.replace(size - 3, 3, "\xe3\x80\x80");  // ideographic space at the end
  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_EQ(trim_unicode_whitespace(text).size(), size - 3);
  text[size - 4] = '\xff';  // after the letter past 2^31
  EXPECT_FALSE(is_valid_utf8(text));
}

TEST(Text, StrictDecimal) {
  unsigned long long n = 0;
  EXPECT_TRUE(parse_decimal("+12", 4294967295ull, n));
  EXPECT_EQ(n, 12u);
  EXPECT_TRUE(parse_decimal("4294967295", 4294967295ull, n));
  for (const char* bad : {"-12", "12a", "", "+", "4294967296", " 1", "99999999999999999999999"}) {
    EXPECT_FALSE(parse_decimal(bad, 4294967295ull, n)) << bad;
  }
}

}  // namespace
}  // namespace corvane
