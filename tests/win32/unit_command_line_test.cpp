// The command line of a fleet's unit, read back by the system's own parser
// (CommandLineToArgvW, which the C runtime's follows): every argument must
// arrive as it was given, whatever blanks, quotes and backslashes it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/win32/unit_process.h"
#include "platform/win32/utf8.h"

namespace {

std::vector<std::string> ReadBack(const std::string& line) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(platform::win32::Wide(line.c_str()).c_str(), &count);
  std::vector<std::string> args;
  for (int i = 0; wide != nullptr && i < count; ++i) args.push_back(platform::win32::Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
};

TEST(UnitCommandLine, EveryArgumentComesBackWhole) {
  const std::string program = "C:\\Program Files\\Lorvane\\lorvane-iap.exe";
  const ArgsCase cases[] = {
      {"plain words", {program, "--host", "10.0.0.1", "download", "fw.bin"}},
      {"blank and Chinese", {program, "download", "Z:\\work\\固件 v2.bin"}},
      {"empty argument", {program, "--trace", "", "download"}},
      {"tab and line end", {program, "a\tb", "c\nd"}},
      {"quotes inside", {program, "say \"hi\"", "\"", "a\"b"}},
      {"backslashes before a quote", {program, "a\\\"b", "a\\\\\"b", "\\\"", "\\\\\""}},
      {"trailing backslashes", {program, "C:\\dir with blank\\", "C:\\dir\\\\", "\\"}},
      {"backslashes elsewhere stay single", {program, "\\\\server\\share\\fw.bin", "a\\b c\\d"}},
  };
  for (const ArgsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = CommandLine(c.args);
    EXPECT_EQ(ReadBack(line), c.args) << line;
  }
}

// A bare argument keeps the command line as short and readable as typed.
TEST(UnitCommandLine, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(QuoteArgument("--json"), "--json");
  EXPECT_EQ(QuoteArgument("C:\\dir\\fw.bin"), "C:\\dir\\fw.bin");
  EXPECT_EQ(QuoteArgument(""), "\"\"");
  EXPECT_EQ(QuoteArgument("C:\\a b\\"), "\"C:\\a b\\\\\"");
}

}  // namespace
