/*
 * Checks the byte-level helpers for packing integers, handling bit fields, searching, CRC and
 * consuming a buffer against literal expected results. The table-driven tests stream a case's name
 * or inputs into the failure message, so a failure inside a loop can be traced to its row. Where a
 * helper writes to a buffer, the buffer starts with known contents, often the marker 0xEE, so that
 * a refused call that still writes, or a write past the count, shows up as a difference. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "util/bytes.h"
#include "util/crc16.h"
#include "util/search.h"

namespace {

using Bytes = std::vector<BYTE>;

// The first byte is the least significant, so 34 12 78 56 read with size 4 gives 0x56781234, and
// size 2 takes just the first pair as 0x1234.
TEST(LoadLE, BuildsFromTheFirstByteUp) {
  const BYTE data[] = {0x34, 0x12, 0x78, 0x56, 0x9A};
  EXPECT_EQ(LoadLE(data, 2), 0x1234u);
  EXPECT_EQ(LoadLE(data, 4), 0x56781234u);
  EXPECT_EQ(LoadLE(data, 1), 0x34u);
  // Sizes 0 and 5 give 0, which looks the same as a stored zero. The array does hold five bytes,
  // so the second result comes from the size limit and not from a short buffer.
  EXPECT_EQ(LoadLE(data, 0), 0u);
  EXPECT_EQ(LoadLE(data, 5), 0u);
}

TEST(BytesToInt, ReadsEitherOrderAndRefusesBadCounts) {
  struct Case {
    const char* name;
    Bytes data;
    int16_t count;
    // Little-endian is chosen by the value 1 and not by any nonzero value: the row with flag 2
    // reads 12 34 as 0x1234.
    BYTE flag;
    int32_t expected;
  };
  // The refusal value -1 is also a real result, since FF FF FF FF reads as -1, so a caller can't
  // detect a bad count from the result alone. Four bytes fill the sign bit: 80 00 00 01 in
  // big-endian order is INT32_MIN + 1.
  const Case cases[] = {
      {"little-endian", {0x12, 0x34}, 2, 1, 0x3412},
      {"big-endian", {0x12, 0x34}, 2, 0, 0x1234},
      {"flag 2 is big-endian", {0x12, 0x34}, 2, 2, 0x1234},
      {"three bytes little", {0x01, 0x02, 0x03}, 3, 1, 0x030201},
      {"four bytes big", {0x80, 0x00, 0x00, 0x01}, 4, 0, INT32_MIN + 1},
      {"all ones", {0xFF, 0xFF, 0xFF, 0xFF}, 4, 1, -1},
      {"count 0", {0x12, 0x34}, 0, 1, -1},
      {"count 5", {0x12, 0x34, 0, 0, 0}, 5, 1, -1},
      {"negative count", {0x12}, -1, 1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(BytesToInt(c.data.data(), c.count, c.flag), c.expected) << c.name;
  EXPECT_EQ(BytesToInt(nullptr, 2, 1), -1);
}

TEST(IntToBytes, WritesEitherOrderOrNothing) {
  struct Case {
    const char* name;
    int16_t count;
    DWORD value;
    BYTE flag;
    bool ok;
    Bytes expected;  // 5 bytes, starting from 0xEE
  };
  // The value has to fit in count bytes: 0xFFFFFF just fits in 3, while 0x1000000 needs a fourth
  // and is refused rather than cut. A refusal leaves all five marker bytes as they were.
  const Case cases[] = {
      {"little-endian", 2, 0x1234, 1, true, {0x34, 0x12, 0xEE, 0xEE, 0xEE}},
      {"big-endian", 2, 0x1234, 0, true, {0x12, 0x34, 0xEE, 0xEE, 0xEE}},
      {"four bytes", 4, 0xA1B2C3D4u, 0, true, {0xA1, 0xB2, 0xC3, 0xD4, 0xEE}},
      {"largest of 3", 3, 0xFFFFFF, 1, true, {0xFF, 0xFF, 0xFF, 0xEE, 0xEE}},
      {"0x100 in 1 byte", 1, 0x100, 1, false, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"0x1000000 in 3 bytes", 3, 0x1000000, 0, false, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"count 0", 0, 0, 1, false, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"count 5", 5, 1, 1, false, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    Bytes out(5, 0xEE);
    EXPECT_EQ(IntToBytes(out.data(), c.count, c.value, c.flag), c.ok) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  EXPECT_FALSE(IntToBytes(nullptr, 2, 1, 1));
}

TEST(IntToBytes, RoundTripsThroughBytesToInt) {
  for (BYTE flag : {BYTE{0}, BYTE{1}}) {
    BYTE out[4];
    // The three bytes differ, so if the two functions disagreed about the order, the value would
    // come back as 0x0C0B0A. The assertion stops the test before unwritten bytes are read.
    ASSERT_TRUE(IntToBytes(out, 3, 0x0A0B0C, flag));
    EXPECT_EQ(BytesToInt(out, 3, flag), 0x0A0B0C) << int(flag);
  }
}

TEST(GetBits, ReadsAFieldWithinTheByte) {
  struct Case {
    BYTE value;
    int16_t first, width;
    BYTE expected;
  };
  // Bits count from 1 at the low end. 0xB4 is 1011 0100, so bits 3 to 5 hold 101, which is 5. A
  // field starting at 6 with width 4 would end at bit 9 and gives 0xFF, the same value as a
  // full-width read of 0xFF.
  const Case cases[] = {
      {0xB4, 3, 3, 5},    {0xB4, 6, 4, 0xFF}, {0xB4, 1, 0, 0xFF}, {0xB4, 0, 2, 0xFF},
      {0xB4, 9, 1, 0xFF}, {0xB4, 8, 1, 1},    {0xB4, 1, 1, 0},    {0xFF, 1, 8, 0xFF},
      {0xB4, 1, 8, 0xB4}, {0xB4, 2, -1, 0xFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetBits(c.value, c.first, c.width), c.expected) << int(c.first) << '/' << int(c.width);
  }
}

TEST(SetBits, ReplacesOnlyTheField) {
  struct Case {
    BYTE before;
    int16_t first, width;
    BYTE value;
    bool ok;
    BYTE after;
  };
  // Bits 3 to 5 are the mask 0x1C: clearing them in 0xFF leaves 0xE3, and 5 shifted up by two is
  // 0x14, which together make 0xF7. The value 8 needs four bits, so it is refused for a width of 3
  // and the byte stays unchanged.
  const Case cases[] = {
      {0x00, 3, 3, 5, true, 0x14},   {0xFF, 3, 3, 5, true, 0xF7},  {0xAA, 3, 3, 8, false, 0xAA},
      {0xAA, 6, 4, 1, false, 0xAA},  {0xAA, 1, 0, 0, false, 0xAA}, {0x00, 8, 1, 1, true, 0x80},
      {0x5A, 1, 8, 0xC3, true, 0xC3}, {0xFF, 1, 1, 0, true, 0xFE},
  };
  for (const Case& c : cases) {
    BYTE b = c.before;
    EXPECT_EQ(SetBits(&b, c.first, c.width, c.value), c.ok) << int(c.before) << ' ' << int(c.first);
    EXPECT_EQ(b, c.after) << int(c.before) << ' ' << int(c.first);
  }
}

TEST(FindByte, SearchesEitherWayFromTheStart) {
  const BYTE data[] = {0x10, 0x20, 0x30, 0x20, 0x10};
  struct Case {
    const char* name;
    int32_t length;
    BYTE value;
    int32_t start;
    // The search runs forward for 1; the row that passes 7 goes backward, from index 2 down to the
    // 0x20 at index 1.
    BYTE forward;
    int32_t expected;
  };
  // The start index itself is examined in both directions, which is why a backward search from 0
  // can still find byte 0.
  const Case cases[] = {
      {"forward from 0", 5, 0x20, 0, 1, 1},
      {"forward from 2", 5, 0x20, 2, 1, 3},
      {"backward from 4", 5, 0x20, 4, 0, 3},
      {"backward from 2", 5, 0x20, 2, 7, 1},
      {"backward from 0 sees only byte 0", 5, 0x20, 0, 0, -1},
      {"backward from 0 finds byte 0", 5, 0x10, 0, 0, 0},
      {"absent", 5, 0x99, 0, 1, -1},
      {"start equal to length", 5, 0x10, 5, 1, -1},
      {"negative start", 5, 0x10, -1, 1, -1},
      {"length 0", 0, 0x10, 0, 1, -1},
      {"within length only", 2, 0x30, 0, 1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindByte(data, c.length, c.value, c.start, c.forward), c.expected) << c.name;
  EXPECT_EQ(FindByte(nullptr, 5, 0x10, 0, 1), -1);
}

TEST(FindBytes, FindsOnlyWholeMatchesWithinTheData) {
  const BYTE data[] = {1, 2, 3, 1, 2, 3, 4};
  const BYTE p123[] = {1, 2, 3};
  const BYTE p345[] = {3, 4, 5};
  const BYTE p4[] = {4};
  struct Case {
    const char* name;
    const BYTE* pattern;
    int32_t patternLength;
    int32_t length;
    int32_t start;
    int32_t expected;
  };
  // A match has to end within the given length: from start 1 the next 1 2 3 lies at indexes 3 to
  // 5, so length 7 finds it and length 5 does not. An empty pattern counts as not found, not as a
  // match at the start.
  const Case cases[] = {
      {"from 0", p123, 3, 7, 0, 0},
      {"from 1", p123, 3, 7, 1, 3},
      {"tail only half matches", p345, 3, 7, 0, -1},
      {"last byte", p4, 1, 7, 6, 6},
      {"pattern past the given length", p123, 3, 5, 1, -1},
      {"start equal to length", p4, 1, 7, 7, -1},
      {"negative start", p4, 1, 7, -1, -1},
      {"empty pattern", p4, 0, 7, 0, -1},
      {"empty data", p4, 1, 0, 0, -1},
      {"pattern longer than data", p123, 3, 2, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindBytes(data, c.length, c.pattern, c.patternLength, c.start), c.expected) << c.name;
  }
  EXPECT_EQ(FindBytes(nullptr, 7, p4, 1, 0), -1);
  EXPECT_EQ(FindBytes(data, 7, nullptr, 1, 0), -1);
}

TEST(FindText, FindsThePatternFromTheStart) {
  struct Case {
    const char* text;
    const char* pattern;
    int32_t start;
    int32_t expected;
  };
  // The result is an index into the whole text, not an offset from the start: "l" searched from 3
  // gives 3. Starts at the terminator (5) or far beyond it (500) must give -1 without reading past
  // the text.
  const Case cases[] = {
      {"hello", "lo", 0, 3}, {"hello", "lo", 4, -1}, {"hello", "l", 3, 3},     {"hello", "hello", 0, 0},
      {"hello", "o", 4, 4},  {"hello", "o", 5, -1},  {"hello", "o", 500, -1}, {"hello", "h", -1, -1},
      {"", "a", 0, -1},      {"hello", "", 0, -1},   {"ab", "abc", 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindText(c.text, c.pattern, c.start), c.expected) << c.text << '/' << c.pattern << '/' << c.start;
  }
  EXPECT_EQ(FindText(nullptr, "a", 0), -1);
  EXPECT_EQ(FindText("a", nullptr, 0), -1);
}

TEST(Crc16, MatchesTheKnownCheckValues) {
  const char* check = "123456789";
  const BYTE* data = reinterpret_cast<const BYTE*>(check);
  struct Case {
    BYTE zeroStart, complement;
    WORD expected;
  };
  // Starting from zero gives 0x2189 and starting from 0xFFFF gives 0x6F91; complementing them
  // gives 0xDE76 and 0x906E. The row with 2 for both flags matches the row with zeros, so a flag
  // takes effect when it is 1, not when it is merely nonzero.
  const Case cases[] = {{1, 0, 0x2189}, {0, 1, 0x906E}, {0, 0, 0x6F91}, {1, 1, 0xDE76}, {2, 2, 0x6F91}};
  for (const Case& c : cases) {
    EXPECT_EQ(Crc16(data, 9, c.zeroStart, c.complement), c.expected) << int(c.zeroStart) << int(c.complement);
  }
  // With no data the register keeps its start value, so these four results show the start and the
  // final complement by themselves.
  EXPECT_EQ(Crc16(data, 0, 1, 0), 0x0000);
  EXPECT_EQ(Crc16(data, 0, 0, 0), 0xFFFF);
  EXPECT_EQ(Crc16(data, 0, 0, 1), 0x0000);
  EXPECT_EQ(Crc16(data, 0, 1, 1), 0xFFFF);
}

TEST(ConsumeBytes, DropsFromTheFrontAndZeroesTheTail) {
  struct Case {
    const char* name;
    int32_t count;
    int32_t remove;
    Bytes after;
    int32_t countAfter;
  };
  // The freed places at the end of the counted bytes become zero: removing 3 of 4 moves 0x04 to
  // the front and clears the next three. Bytes beyond the count are not touched, as the count of 2
  // shows by leaving 03 04 in place. A negative removal empties the buffer, while a count of zero
  // or less changes nothing.
  const Case cases[] = {
      {"one removed", 4, 1, {0x02, 0x03, 0x04, 0x00, 0xEE}, 3},
      {"three removed", 4, 3, {0x04, 0x00, 0x00, 0x00, 0xEE}, 1},
      {"all removed", 4, 4, {0x00, 0x00, 0x00, 0x00, 0xEE}, 0},
      {"more than all", 4, 9, {0x00, 0x00, 0x00, 0x00, 0xEE}, 0},
      {"negative empties", 4, -1, {0x00, 0x00, 0x00, 0x00, 0xEE}, 0},
      {"nothing removed", 4, 0, {0x01, 0x02, 0x03, 0x04, 0xEE}, 4},
      {"count 0", 0, 2, {0x01, 0x02, 0x03, 0x04, 0xEE}, 0},
      {"negative count", -3, 2, {0x01, 0x02, 0x03, 0x04, 0xEE}, -3},
      {"part of a larger buffer", 2, 1, {0x02, 0x00, 0x03, 0x04, 0xEE}, 1},
  };
  for (const Case& c : cases) {
    Bytes buf = {0x01, 0x02, 0x03, 0x04, 0xEE};
    int32_t count = c.count;
    ConsumeBytes(buf.data(), &count, c.remove);
    EXPECT_EQ(buf, c.after) << c.name;
    EXPECT_EQ(count, c.countAfter) << c.name;
  }
  // With no buffer the count must stay as it was, or it would no longer describe the caller's
  // data.
  int32_t count = 4;
  ConsumeBytes(nullptr, &count, 1);
  EXPECT_EQ(count, 4);
}

}  // namespace
