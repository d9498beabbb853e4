// The page as the program embeds it: the table holds every file of dist/ and nothing else, each
// serves exactly the bytes of its file with its content type, and everything index.html refers to
// is in the table. Names and sizes of the page's build are not fixed here: they change with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "lib/shell/app_context.h"
#include "lib/shell/embedded_asset.h"
#include "lib/shell/page_files.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

const std::filesystem::path kDist = std::filesystem::path(CORVANE_SOURCE_DIR) / "dist";

TEST(PageFiles, TheTableServesEveryFileOfDistByteForByte) {
  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file()) on_disk.insert("/" + entry.path().lexically_relative(kDist).generic_string());
  }
  std::set<std::string> embedded;
  for (const auto& asset : embedded_page_assets()) embedded.insert(std::string(asset.path));
  ASSERT_EQ(embedded, on_disk) << "the program embeds another build of the page: build it again";

  for (const auto& path : on_disk) {
    auto file = serve_page_file(embedded_page_assets(), path);
    ASSERT_TRUE(file.has_value()) << path;
    EXPECT_EQ(file->bytes, testing::read_file(kDist / path.substr(1))) << path;
    EXPECT_EQ(file->content_type, content_type_for(path)) << path;
    // Stored compressed: text files shrink.
    const EmbeddedAsset* asset = find_page_file(embedded_page_assets(), path);
    if (file->bytes.size() > 1024 && content_type_for(path).starts_with("text/")) {
      EXPECT_LT(asset->data.size(), file->bytes.size()) << path;
    }
  }
}

TEST(PageFiles, EverythingThePageFileNamesIsInTheTableWithItsType) {
  auto page = serve_page_file(embedded_page_assets(), "/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->content_type, "text/html");
  EXPECT_NE(page->bytes.find("id=\"root\""), std::string::npos);

  const std::regex reference(R"re(<(script|link)\b[^>]*\b(src|href)="(/[^"?#]*)[^"]*"[^>]*>)re");
  int scripts = 0;
  int styles = 0;
  for (std::sregex_iterator it(page->bytes.begin(), page->bytes.end(), reference), end; it != end; ++it) {
    const std::string tag = (*it)[0];
    const std::string path = (*it)[3];
    auto file = serve_page_file(embedded_page_assets(), path);
    ASSERT_TRUE(file.has_value()) << "index.html names " << path << ", which is not embedded";
    if ((*it)[1] == "script") {
      ++scripts;
      // A module script runs only when it is served as a script.
      EXPECT_EQ(file->content_type, "text/javascript") << path;
    } else if (tag.find("stylesheet") != std::string::npos) {
      ++styles;
      EXPECT_EQ(file->content_type, "text/css") << path;
    } else if (tag.find("icon") != std::string::npos && path.ends_with(".svg")) {
      EXPECT_EQ(file->content_type, "image/svg+xml") << path;
    }
  }
  EXPECT_GE(scripts, 1);
  EXPECT_GE(styles, 1);
  EXPECT_FALSE(serve_page_file(embedded_page_assets(), "/no-such-file.js").has_value());
}

TEST(PageFiles, TheProgramsOwnEmbeddedDataMakeAValidContext) {
  auto context = build_app_context(embedded_page_assets(), embedded_window_icon_png());
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context.value().default_icon.pixels.size(), 4096u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(embedded_window_icon_png().data()), embedded_window_icon_png().size()),
            testing::read_file(std::filesystem::path(CORVANE_SOURCE_DIR) / "icons" / "32x32.png"));
}

}  // namespace
}  // namespace corvane
