#include <gtest/gtest.h>

#include "common/command_line.h"

namespace corvane {
namespace {

TEST(CommandLine, QuotesOnlyWhatTheSplittingRuleNeeds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"C:\\dev\\app", "C:\\dev\\app"},      // backslashes alone are literal
      {"", "\"\""},                           // an empty argument still counts
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"a\"b", "\"a\\\"b\""},                 // a quote is escaped
      {"\"", "\"\\\"\""},
      {"trailing\\", "trailing\\"},           // no quotes, so nothing to double
      {"with space\\", "\"with space\\\\\""},  // before the closing quote: doubled
      {"x\\\"y", "\"x\\\\\\\"y\""},           // backslash then quote: 2n+1 backslashes
      {"x\\\\\"", "\"x\\\\\\\\\\\"\""},
      {"%PATH% & ^", "\"%PATH% & ^\""},       // no shell reads it: only blanks matter
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.in), c.out) << c.in;
}

TEST(CommandLine, JoinsTheProgramAndItsArguments) {
  EXPECT_EQ(windows_command_line("taskkill", {"/PID", "42", "/T", "/F"}), "taskkill /PID 42 /T /F");
  EXPECT_EQ(windows_command_line("C:\\Program Files\\d\\docker.exe", {"stop", ""}),
            "\"C:\\Program Files\\d\\docker.exe\" stop \"\"");
  EXPECT_EQ(windows_command_line("netstat", {}), "netstat");
  EXPECT_EQ(windows_command_line("", {"x"}), std::nullopt);
  EXPECT_EQ(windows_command_line("a\"b", {}), std::nullopt);
}

}  // namespace
}  // namespace corvane
