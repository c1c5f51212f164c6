#include "link/error_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
TEST(FormatErrorText, CutsOnlyAtWholeCharacters) {
  struct Case {
    const char* name;
    size_t size;  // buffer bytes, NUL included
    const char* text;
    const char* expected;
  };
  // "错误" is E9 94 99 E8 AF AF; "é" is C3 A9; U+1F600 is F0 9F 98 80.
  const Case cases[] = {
      {"fits", 16, "错误", "错误"},
      {"exactly fits", 7, "错误", "错误"},
      {"one byte of the second character left", 5, "错误", "错"},
      {"two bytes of the second character left", 6, "错误", "错"},
      {"cut inside the first character", 3, "错误", ""},
      {"two-byte character cut", 3, "a\xC3\xA9", "a"},
      {"four-byte character cut", 4, "\xF0\x9F\x98\x80", ""},
      {"plain text cut anywhere", 4, "abcdef", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[32];
    std::memset(out, 'x', sizeof(out));
    FormatErrorText(out, c.size, "%s", c.text);
    EXPECT_EQ(std::string(out), std::string(c.expected));
  }
}

TEST(FormatErrorText, LongTextPassedOnFillsTheBufferWithWholeCharacters) {
  std::string inner(1023, 'a');
  for (size_t i = 0; i + 3 <= inner.size(); i += 3) inner.replace(i, 3, "错");
  char out[1024];
  // A 10-byte lead puts the cut one byte into a character.
  FormatErrorText(out, sizeof(out), "错误：x%s", inner.c_str());
  size_t length = std::strlen(out);
  EXPECT_EQ(length, 10u + 1011u);
  EXPECT_EQ(std::strncmp(out, "错误：x", 10), 0);
  EXPECT_EQ(std::string(out + length - 3), "错");
}
}  // namespace
