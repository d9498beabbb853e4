// The application context and the thread it is built on.

#include <gtest/gtest.h>
#include <pthread.h>

#include <climits>
#include <cstddef>
#include <filesystem>
#include <string>

#include "lib/shell/app_context.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

// CORVANE_SOURCE_DIR is a macro, so the root of the source tree is fixed when the test is
// compiled.
std::string source_file(const char* relative) {
  return testing::read_file(std::filesystem::path(CORVANE_SOURCE_DIR) / relative);
}

// The span views the string's bytes without copying, so it is valid only while that string lives.
std::span<const unsigned char> bytes_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

const unsigned char kStandIn[] = {0x01};
// The table includes "/index.html", the entry that build_app_context requires; see the failing
// test below.
const EmbeddedAsset kPage[] = {{"/assets/app.js", kStandIn}, {"/index.html", kStandIn}};

// An RGBA image of 32 by 32 pixels holds 32·32·4 = 4096 bytes. Every fourth byte, starting at
// index 3, is alpha, and each one must be 255 for the image to be opaque.
TEST(ShellContext, EmbedsTheCommittedIconAsAnOpaque32By32RgbaImage) {
  const std::string png = source_file("icons/32x32.png");
  auto context = build_app_context(kPage, bytes_of(png));
  ASSERT_TRUE(context.ok()) << context.error();
  const auto& icon = context.value().default_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.pixels.size(), 4096u);
  for (std::size_t i = 3; i < icon.pixels.size(); i += 4) ASSERT_EQ(icon.pixels[i], 255) << "pixel " << i / 4;
  // The letter is drawn in mint green on dark grey: both colours are in the image.
  bool mint = false;
  bool dark = false;
  // The colour bounds are loose on purpose, and one matching pixel of each colour is enough.
  for (std::size_t i = 0; i < icon.pixels.size(); i += 4) {
    const int r = icon.pixels[i], g = icon.pixels[i + 1], b = icon.pixels[i + 2];
    mint = mint || (g > 180 && b > 140 && r < 120);
    dark = dark || (r < 60 && g < 60 && b < 60);
  }
  EXPECT_TRUE(mint);
  EXPECT_TRUE(dark);
}

TEST(ShellContext, DescribesTheOneHiddenFramelessWindowAndTheIdentity) {
  auto built = build_app_context(kPage, bytes_of(source_file("icons/32x32.png")));
  ASSERT_TRUE(built.ok()) << built.error();
  const AppContext& context = built.value();
  EXPECT_EQ(context.identity.identifier, "com.velmora.corvane");
  EXPECT_EQ(context.identity.version, "0.2.0");
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& window = context.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "corvane \xe2\x80\x94 gerenciador de processos dev");
  EXPECT_EQ(window.width, 1400);
  EXPECT_EQ(window.height, 860);
  EXPECT_EQ(window.min_width, 1000);
  EXPECT_EQ(window.min_height, 600);
  EXPECT_FALSE(window.decorations);
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(window.resizable);
  EXPECT_EQ(window.background.red, 7);
  EXPECT_EQ(window.background.green, 8);
  EXPECT_EQ(window.background.blue, 10);
  EXPECT_EQ(window.background.alpha, 255);
  EXPECT_EQ(context.assets.size(), 2u);

  // The window shows the embedded page, which the shell trusts; the development server is not
  // trusted by a build that does not use it.
  EXPECT_TRUE(context.permissions.trusts("main", platform::own_page_address("index.html")));
  // The equality binds trust in the development server to the build flag both ways: it is trusted
  // exactly when the build uses it.
  EXPECT_EQ(context.build.use_dev_server, context.permissions.trusts("main", "http://127.0.0.1:1420/"));

  // The shell serves the table under the own scheme and keeps navigation on it.
  auto settings = shell_settings(context);
  EXPECT_EQ(settings.identifier, "com.velmora.corvane");
  EXPECT_TRUE(settings.is_own_page(platform::own_page_address("index.html")));
  EXPECT_FALSE(settings.is_own_page("https://example.com/"));
  EXPECT_FALSE(settings.serve_page_file("/missing.html").has_value());
}

// Each case must fail: "/index.htm" does not count as the page file, the 128 by 128 icon is
// rejected with "32 by 32", bytes that are not a PNG give an error that mentions "icon", and an
// empty span fails too.
TEST(ShellContext, FailsWithoutThePageFileOrWithAWrongIcon) {
  const std::string icon = source_file("icons/32x32.png");
  const EmbeddedAsset no_index[] = {{"/assets/app.js", kStandIn}, {"/index.htm", kStandIn}};
  auto missing = build_app_context(no_index, bytes_of(icon));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("/index.html"), std::string::npos) << missing.error();

  auto big = build_app_context(kPage, bytes_of(source_file("icons/128x128.png")));
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().find("32 by 32"), std::string::npos) << big.error();

  const std::string garbage = "not a png at all";
  auto unreadable = build_app_context(kPage, bytes_of(garbage));
  ASSERT_FALSE(unreadable.ok());
  EXPECT_NE(unreadable.error().find("icon"), std::string::npos) << unreadable.error();

  EXPECT_FALSE(build_app_context(kPage, {}).ok());
}

// The values are read only after run_on_new_thread returns, so the test relies on the body having
// finished by then. The stack check uses >= because the system may round the size up.
TEST(ShellContext, RunsItsBuilderOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  char name[32] = {};
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  auto ran = platform::run_on_new_thread(8 * 1024 * 1024, "app-context", [&] {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "app-context");
}

// Creating a thread with a one-byte stack fails. The error carries "(os error " followed by the
// code, and the body never runs.
TEST(ShellContext, AThreadThatCannotStartIsAnErrorAndItsBodyNeverRuns) {
  bool ran_body = false;
  // Smaller than any thread can have.
  auto too_small = platform::run_on_new_thread(1, "tiny", [&] { ran_body = true; });
  ASSERT_FALSE(too_small.ok());
  EXPECT_NE(too_small.error().find("(os error "), std::string::npos) << too_small.error();
  EXPECT_FALSE(ran_body);
}

}  // namespace
}  // namespace corvane
