#include "inventory/folder_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path_separator.h"

namespace corvane {
namespace {

TEST(FolderRules, NormalizeFolder) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"C:\\Dev\\App", "c:\\dev\\app"},
      {"C:\\Dev\\App\\\\/", "c:\\dev\\app"},         // every trailing separator goes
      {"/home/Ana/Projeto/", "/home/ana/projeto"},
      {"\\/\\/", ""},                                // separators alone
      {"/", ""},
      {"", ""},
      {" My App ", " my app "},                      // white space stays
      {"C:\\Dev\\App\\ ", "c:\\dev\\app\\ "},        // only separators at the very end go
      {"\\\\server\\Share", "\\\\server\\share"},    // leading ones stay
      {"/srv/ÁRVORE/Ünïcode", "/srv/árvore/ünïcode"},
      {"ΟΔΟΣ", "οδος"},                             // final sigma
      {"ΣΑΣ ΣΑΣ", "σας σας"},
      {"İstanbul", "i̇stanbul"},                      // one character becomes two, in any locale
      {"STRASSE ẞ", "strasse ß"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_folder(c.in), c.out) << c.in;
}

TEST(FolderRules, NormalizeFolderReplacesInvalidUtf8) {
  EXPECT_EQ(normalize_folder("/A\xFF\xC3\x89/"), "/a\xEF\xBF\xBD\xC3\xA9");
}

TEST(FolderRules, NormalizedEqualityAgreesWithNormalizeFolder) {
  // ASCII texts are compared without being normalised; others are normalised first. The Kelvin
  // sign lower-cases to an ASCII "k", the dotted capital I to two characters.
  const std::vector<std::string> texts = {"C:\\Dev\\App", "c:\\dev\\app\\", "C:/Dev/App", "c:/dev/app//", "",
                                          "\\/", "/", " /a", "/a", "K", "k", "\xE2\x84\xAA", "/\xC3\x81rvore/",
                                          "/\xC3\xA1rvore", "\xC4\xB0", "i\xCC\x87", "I", "/a\xFF", "/A\xEF\xBF\xBD"};
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      const std::string normalized = normalize_folder(b);
      EXPECT_EQ(normalized_folder_equals(a, normalized), normalize_folder(a) == normalized) << a << " | " << b;
    }
  }
}

TEST(FolderRules, FolderMatchesKeyWithBackslash) {
  struct Case {
    const char* folder;  // as the process reports it; normalised before the call
    const char* key;
    bool matches;
  };
  const Case cases[] = {
      {"C:\\Dev\\App", "C:\\Dev\\App", true},
      {"c:\\dev\\app\\", "C:\\Dev\\App", true},
      {"C:\\Dev\\App\\server", "C:\\Dev\\App", true},
      {"C:\\Dev\\App\\src", "C:\\Dev\\App\\", true},  // a key with a trailing separator
      {"C:\\Dev\\Application", "C:\\Dev\\App", false},
      {"C:\\Dev", "C:\\Dev\\App", false},
      {"C:\\Dev\\App", "C:/Dev/App", false},          // forward slashes never match by folder
      {"C:\\Dev\\App/server", "C:\\Dev\\App", false},  // only "\" separates here
      {"C:\\", "\\", false},                          // empty key
      {"", "", false},
      {"", "\\/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folder_matches_key(normalize_folder(c.folder), c.key, '\\'), c.matches)
        << c.folder << " | " << c.key;
  }
}

TEST(FolderRules, FolderMatchesKeyWithSlash) {
  struct Case {
    const char* folder;
    const char* key;
    bool matches;
  };
  const Case cases[] = {
      {"/home/ana/app", "/home/ana/app", true},
      {"/home/ana/app", "/Home/Ana/App/", true},
      {"/home/ana/app/server/src", "/home/ana/app", true},
      {"/home/ana/application", "/home/ana/app", false},
      {"/home/ana/app\\server", "/home/ana/app", false},
      {"/", "/", false},  // the root folder normalises to the empty key
      {"/home/ana/app", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folder_matches_key(normalize_folder(c.folder), c.key, '/'), c.matches) << c.folder << " | " << c.key;
  }
  // The platform's separator is the default.
  EXPECT_TRUE(folder_matches_key(std::string("/home/ana/app") + platform::folder_separator() + "src", "/home/ana/app"));
}

TEST(FolderRules, CommandContainsKey) {
  struct Case {
    const char* command;  // normalised before the call
    const char* key;
    bool matches;
  };
  const Case cases[] = {
      {"node C:/Dev/App/server.js", "C:/Dev/App", true},
      {"NODE c:/dev/app/server.js", "C:/Dev/App/", true},
      {"npm run dev --prefix My-App", "My-App", true},
      {"npm run dev", "My-App", false},
      {"node server.js", "", false},
      {"node server.js", "\\", false},
      {"node server.js", "/\\/", false},
      {"", "app", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_contains_key(normalize_folder(c.command), c.key), c.matches) << c.command << " | " << c.key;
  }
}

}  // namespace
}  // namespace corvane
