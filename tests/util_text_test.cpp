/*
 * Checks the helpers that turn text into fixed-width fields, trimmed text, hex and BCD, and hex
 * back into bytes. Output buffers are filled with '#' or 0xEE first, so the tests can tell an
 * empty result from an untouched buffer and can spot a write beyond the result. Each test builds
 * its own buffers and depends on no other.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

TEST(PadCopy, FillsTheFieldToExactlyWidth) {
  struct Case {
    const char* source;
    int32_t width;
    BYTE cut;
    const char* expected;
  };
  // With cut set to 1 the source may fill the whole width; with 0 or 2 the last place stays blank,
  // so "abc" in width 3 becomes "ab ". A width of 1 then holds just a space.
  const Case cases[] = {
      {"abc", 5, 1, "abc  "}, {"abc", 5, 0, "abc  "}, {"abcdef", 3, 1, "abc"}, {"abcdef", 3, 0, "ab "},
      {"abc", 3, 1, "abc"},   {"abc", 3, 2, "ab "},   {"", 2, 1, "  "},       {"x", 1, 0, " "},
      {"xy", 1, 1, "x"},
  };
  for (const Case& c : cases) {
    char out[16];
    memset(out, '#', sizeof out);
    EXPECT_EQ(PadCopy(out, c.source, c.width, c.cut), c.width) << c.source << '/' << c.width;
    EXPECT_STREQ(out, c.expected) << c.source << '/' << c.width;
    // The terminator goes to out[width], so the caller's buffer needs width + 1 bytes, and the
    // byte after that must still be the marker.
    EXPECT_EQ(out[c.width + 1], '#') << c.source << '/' << c.width;
  }
}

TEST(PadCopy, RefusesBadArgumentsWithoutWriting) {
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(PadCopy(out, "abc", 0, 1), 0);
  EXPECT_EQ(PadCopy(out, "abc", -2, 1), 0);
  EXPECT_EQ(PadCopy(out, nullptr, 3, 1), 0);
  EXPECT_EQ(PadCopy(nullptr, "abc", 3, 1), 0);
  EXPECT_EQ(std::string(out, 4), "####");
}

TEST(TrimText, RemovesOuterSpacesOnly) {
  struct Case {
    const char* source;
    BYTE upper;
    const char* expected;
  };
  // Any nonzero flag turns on upper case, as the row with 7 shows, unlike the cut flag of PadCopy.
  // Tabs are not trimmed, and the two bytes of a non-ASCII letter pass through unchanged.
  const Case cases[] = {
      {"  ab cd  ", 0, "ab cd"}, {"  ab cd  ", 1, "AB CD"}, {"  ab cd  ", 7, "AB CD"}, {"   ", 0, ""},
      {"", 1, ""},               {"\tab\t", 0, "\tab\t"},   {"x", 0, "x"},           {"a1-z\xC3\xA9", 1, "A1-Z\xC3\xA9"},
  };
  for (const Case& c : cases) {
    char out[32];
    memset(out, '#', sizeof out);
    TrimText(c.source, out, c.upper);
    EXPECT_STREQ(out, c.expected) << '"' << c.source << '"';
  }
}

TEST(TrimText, WorksInPlaceAndIgnoresNullPointers) {
  char text[] = "  mixed Case ";
  // Source and destination are the same array, so the text moves two places left over itself and
  // has to be read before it is overwritten.
  TrimText(text, text, 1);
  EXPECT_STREQ(text, "MIXED CASE");
  char out[4] = "abc";
  TrimText(nullptr, out, 0);
  EXPECT_STREQ(out, "abc");
  TrimText("x", nullptr, 0);
}

TEST(BytesToHex, WritesUpperCasePairs) {
  const BYTE data[] = {0x0A, 0xFF, 0x00, 0x9c};
  char out[16];
  EXPECT_EQ(BytesToHex(data, 2, out), 4);
  EXPECT_STREQ(out, "0AFF");
  EXPECT_EQ(BytesToHex(data, 4, out), 8);
  EXPECT_STREQ(out, "0AFF009C");
  // Refilling the buffer makes the next check meaningful: a count of zero or less must still write
  // a terminator, while a null source leaves the first byte as '#'.
  memset(out, '#', sizeof out);
  EXPECT_EQ(BytesToHex(data, 0, out), 0);
  EXPECT_STREQ(out, "");
  memset(out, '#', sizeof out);
  EXPECT_EQ(BytesToHex(data, -3, out), 0);
  EXPECT_STREQ(out, "");
  memset(out, '#', sizeof out);
  EXPECT_EQ(BytesToHex(nullptr, 2, out), 0);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(BytesToHex(data, 2, nullptr), 0);
}

TEST(HexPairsToBytes, ReadsEachPairAsOneByte) {
  struct Case {
    const char* name;
    const char* text;
    int32_t length;
    int32_t result;
    Bytes expected;  // 4 bytes, starting from 0xEE
  };
  // The text is cut into pairs by position, with no separators recognised: "12 34" with length 4
  // splits into "12" and " 3", giving 0x12 and 0x03. A pair that can't be read still counts and
  // stores 0, so the result doesn't reveal bad digits. An odd length is refused before anything is
  // written.
  const Case cases[] = {
      {"mixed case", "0aFF", 4, 2, {0x0A, 0xFF, 0xEE, 0xEE}},
      {"odd length", "0aFF", 3, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
      {"length 0", "0aFF", 0, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
      {"negative length", "0aFF", -2, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
      {"only the given length", "0102030405", 4, 2, {0x01, 0x02, 0xEE, 0xEE}},
      {"unreadable pair gives 0", "zz7f", 4, 2, {0x00, 0x7F, 0xEE, 0xEE}},
      {"digit then non-digit", "1G", 2, 1, {0x01, 0xEE, 0xEE, 0xEE}},
      {"leading blank is skipped", " A", 2, 1, {0x0A, 0xEE, 0xEE, 0xEE}},
      {"no separators", "12 34", 4, 2, {0x12, 0x03, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    Bytes out(4, 0xEE);
    EXPECT_EQ(HexPairsToBytes(c.text, c.length, out.data()), c.result) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  BYTE out[2] = {0xEE, 0xEE};
  EXPECT_EQ(HexPairsToBytes(nullptr, 2, out), 0);
  EXPECT_EQ(HexPairsToBytes("12", 2, nullptr), 0);
  EXPECT_EQ(out[0], 0xEE);
}

TEST(IntToBcd, PacksTwoDigitsAByteOrRefuses) {
  struct Case {
    int32_t value;
    int16_t count;
    bool ok;
    Bytes expected;  // 4 bytes, starting from 0xEE
  };
  // Digits are right-aligned with leading zeros. A negative number puts D in the first half-byte,
  // which costs one digit: -1 fits in one byte as D1, but -10 needs a second byte and is refused.
  const Case cases[] = {
      {1234, 2, true, {0x12, 0x34, 0xEE, 0xEE}},
      {1234, 3, true, {0x00, 0x12, 0x34, 0xEE}},
      {123, 1, false, {0xEE, 0xEE, 0xEE, 0xEE}},
      {0, 1, true, {0x00, 0xEE, 0xEE, 0xEE}},
      {99, 1, true, {0x99, 0xEE, 0xEE, 0xEE}},
      {100, 1, false, {0xEE, 0xEE, 0xEE, 0xEE}},
      {-12, 2, true, {0xD0, 0x12, 0xEE, 0xEE}},
      {-1, 1, true, {0xD1, 0xEE, 0xEE, 0xEE}},
      {-10, 1, false, {0xEE, 0xEE, 0xEE, 0xEE}},
      {5, 0, false, {0xEE, 0xEE, 0xEE, 0xEE}},
      {5, -1, false, {0xEE, 0xEE, 0xEE, 0xEE}},
      {12345678, 4, true, {0x12, 0x34, 0x56, 0x78}},
  };
  for (const Case& c : cases) {
    Bytes out(4, 0xEE);
    EXPECT_EQ(IntToBcd(out.data(), c.count, c.value), c.ok) << c.value << " in " << c.count;
    EXPECT_EQ(out, c.expected) << c.value << " in " << c.count;
  }
}

TEST(IntToBcd, HandlesTheWidestFieldAndRefuses64) {
  Bytes out(64, 0xEE);
  EXPECT_FALSE(IntToBcd(out.data(), 64, 1));
  EXPECT_EQ(out, Bytes(64, 0xEE));
  EXPECT_FALSE(IntToBcd(nullptr, 2, 1));

  // The magnitude 2147483648 has no positive int32_t form, so plain negation would overflow. Its
  // ten digits take the last five of the 63 bytes, indexes 58 to 62, after D0 and 57 zero bytes.
  ASSERT_TRUE(IntToBcd(out.data(), 63, INT32_MIN));
  EXPECT_EQ(out[0], 0xD0);
  for (int i = 1; i < 58; ++i) ASSERT_EQ(out[i], 0x00) << i;
  const Bytes tail = {0x21, 0x47, 0x48, 0x36, 0x48};
  EXPECT_EQ(Bytes(out.begin() + 58, out.begin() + 63), tail);
  EXPECT_EQ(out[63], 0xEE);
}

}  // namespace
