/*
 * Checks that control bytes come out as visible \xNN text while ordinary text, including UTF-8,
 * passes through unchanged.
 */
#include "util/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, EscapesControlBytesAndKeepsText) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // C1 controls are matched as the pair C2 80 to C2 9F, not as single bytes: the first Chinese
  // character ends in 9E and must survive. Adjacent literals are split where a hex escape would
  // otherwise swallow the following digit.
  const Case cases[] = {
      {"plain", "unit-12.site:8899", "unit-12.site:8899"},
      {"clear screen", "\x1b[2J\x1b[H4 of 4 units completed", "\\x1B[2J\\x1B[H4 of 4 units completed"},
      {"line ends and tab", "a\r\nb\tc", "a\\x0D\\x0Ab\\x09c"},
      {"bell, NUL and DEL", std::string("x\x07y\0z\x7f", 6), "x\\x07y\\x00z\\x7F"},
      {"C1 CSI in UTF-8", "a\xc2\x9b" "2Jb", "a\\xC2\\x9B2Jb"},
      {"Chinese text kept", "连接天线失败", "连接天线失败"},
      {"U+00A0 kept", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
      {"lone C2 at the end", "a\xc2", "a\xc2"},
      {"bytes that are not UTF-8 kept", "unit\xff", "unit\xff"},
      {"backslash kept", "C:\\fw\\a.bin", "C:\\fw\\a.bin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Printable(c.in), c.out) << c.name;
  }
}

}  // namespace
