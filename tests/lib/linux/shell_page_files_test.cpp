// Serving the embedded page: lookup by exact path, content types by extension, Brotli data.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/shell/page_files.h"

namespace corvane {
namespace {

// Tests serving page files from a table of Brotli-compressed entries: finding an entry by path,
// decompressing it, and naming its content type. The fixture builds a table with a large script,
// an empty file, a small page and one entry that is not Brotli at all. The tests call
// find_page_file, serve_page_file, decompress_page_file and content_type_for, and check what comes
// back. compress is the tests' own encoder, and it fails the test if Brotli refuses the input.
std::vector<unsigned char> compress(const std::string& bytes) {
  // The buffer is sized to the encoder's worst case, and size carries that capacity in and the
  // written length back out.
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(bytes.size()));
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data()));
  // Trimmed to the length the encoder reported, so the stored entry ends where the stream ends.
  out.resize(size);
  return out;
}

// A small page table as the build writes it.
class PageTable : public ::testing::Test {
 protected:
  PageTable() {
    // More than one output buffer of the decoder, and not repetitive enough to shrink to nothing.
    for (int i = 0; script_.size() < 300 * 1024; ++i) script_ += "export const v" + std::to_string(i * 7919 % 100003) + " = 1;\n";
    page_ = "<!doctype html><html lang=\"en\"><body><div id=\"root\"></div></body></html>";
    stored_.push_back(compress(script_));
    stored_.push_back(compress(""));
    stored_.push_back(compress(page_));
    // table_ entries refer to bytes held by stored_ and garbage_, which live as long as the
    // fixture; index 3 is the broken entry, reached directly as table_[3] below.
    table_ = {
        {"/assets/index-AbC123.js", stored_[0]},
        {"/empty.txt", stored_[1]},
        {"/index.html", stored_[2]},
        {"/broken.css", std::span<const unsigned char>(garbage_)},
    };
  }

  std::string script_;
  std::string page_;
  std::vector<std::vector<unsigned char>> stored_;
  // Six bytes that the decoder must reject.
  const unsigned char garbage_[6] = {0xff, 0x00, 0x13, 0x37, 0x42, 0x99};
  std::vector<EmbeddedAsset> table_;
};

TEST_F(PageTable, FindsAFileOnlyByItsExactPath) {
  struct Case {
    const char* path;
    const char* found;  // nullptr: not found
  };
  // Lookup is an exact, case-sensitive string match: a missing leading slash, a trailing or
  // doubled slash, a dot segment or a change of case each miss, and / is not mapped to the page.
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"/assets/index-AbC123.js", "/assets/index-AbC123.js"},
      {"index.html", nullptr},
      {"/INDEX.HTML", nullptr},
      {"/index.html/", nullptr},
      {"//index.html", nullptr},
      {"/assets/../index.html", nullptr},
      {"/assets/index-abc123.js", nullptr},
      {"/", nullptr},
      {"", nullptr},
      {"/missing.png", nullptr},
  };
  for (const auto& c : cases) {
    const EmbeddedAsset* asset = find_page_file(table_, c.path);
    if (c.found == nullptr) {
      EXPECT_EQ(asset, nullptr) << c.path;
    } else {
      ASSERT_NE(asset, nullptr) << c.path;
      EXPECT_EQ(asset->path, c.found);
    }
  }
}

TEST_F(PageTable, ServesTheDecompressedBytesWithTheirContentType) {
  auto script = serve_page_file(table_, "/assets/index-AbC123.js");
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->content_type, "text/javascript");
  EXPECT_EQ(script->bytes, script_);

  auto page = serve_page_file(table_, "/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->content_type, "text/html");
  EXPECT_EQ(page->bytes, page_);

  auto empty = serve_page_file(table_, "/empty.txt");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->bytes, "");

  // An absent path gives no value, which differs from /empty.txt, whose value holds zero bytes.
  EXPECT_FALSE(serve_page_file(table_, "/missing.js").has_value());
}

// The error text names the entry's path, and serve_page_file turns the same failure into no value.
TEST_F(PageTable, DataThatIsNotBrotliIsAnErrorNotAFile) {
  auto decoded = decompress_page_file(table_[3]);
  ASSERT_FALSE(decoded.ok());
  EXPECT_NE(decoded.error().find("/broken.css"), std::string::npos) << decoded.error();
  EXPECT_FALSE(serve_page_file(table_, "/broken.css").has_value());

  // A stream cut short is not a shorter file.
  std::vector<unsigned char> cut(stored_[0].begin(), stored_[0].begin() + static_cast<std::ptrdiff_t>(stored_[0].size() / 2));
  // Half a stream never reaches its end marker, so decoding it must fail rather than return part
  // of the script.
  EXPECT_FALSE(decompress_page_file(EmbeddedAsset{"/cut.js", cut}).ok());
}

// Only the last extension counts and its case is ignored; a bare extension such as /.js, a dot in
// a folder name, an unknown extension or none at all gives application/octet-stream.
TEST(ShellPageFiles, GivesEachExtensionItsContentType) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-CMVmFsE7.js", "text/javascript"},
      {"/assets/chunk.mjs", "text/javascript"},
      {"/assets/index-CHEJD0N6.css", "text/css"},
      {"/corvane.svg", "image/svg+xml"},
      {"/ICON.SVG", "image/svg+xml"},
      {"/manifest.json", "application/json"},
      {"/icon.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/fonts/inter.woff2", "font/woff2"},
      {"/assets/index.js.map", "application/json"},
      {"/README", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/.js", "application/octet-stream"},
      {"/assets.css/file", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace corvane
