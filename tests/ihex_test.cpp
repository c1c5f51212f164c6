// Intel HEX conversion: files built here record by record, good and bad.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "util/ihex.h"

namespace {
constexpr uint32_t kStart = 0x08004000;
// The largest image in bytes, 0x3FBFF. Counted from kStart, its last byte lies at 0x08043BFE.
constexpr uint32_t kMax = 261119;

// One record with a correct checksum.
std::string Rec(uint8_t type, uint16_t addr, const std::vector<uint8_t>& data) {
  // Byte order in a record is count, address high, address low, type, then data. The count is a
  // single byte, so data may hold 255 bytes at most.
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(addr >> 8),
                                static_cast<uint8_t>(addr), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  // The checksum makes all bytes of the record add up to 0 modulo 256. The end-of-file record sums
  // to 1 and gets 0xFF; a sum of 0 gives 0x100, which the cast cuts to 0.
  bytes.push_back(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
  std::string line = ":";
  // Two digits and the terminating zero that snprintf writes.
  char hex[3];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  return line + "\n";
}

// Sets the upper 16 address bits for the data records that follow: Linear(0x0800) and then
// Data(0x4000, ...) address 0x08004000.
std::string Linear(uint16_t upper) { return Rec(0x04, 0, {uint8_t(upper >> 8), uint8_t(upper)}); }
// The older form of the same thing: the segment value times 16 is the base of the data records
// that follow.
std::string Segment(uint16_t seg) { return Rec(0x02, 0, {uint8_t(seg >> 8), uint8_t(seg)}); }
std::string Data(uint16_t addr, const std::vector<uint8_t>& data) { return Rec(0x00, addr, data); }
const std::string kEof = ":00000001FF\n";

std::vector<uint8_t> Bytes(uint8_t first, size_t count) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

// Returns the converter's verdict. On failure the tests expect error to hold line and reason and
// the image to be empty.
bool Convert(const std::string& text, std::vector<uint8_t>* image, IhexError* error, uint32_t start = kStart,
             uint32_t max = kMax) {
  return IhexToImage(text.data(), text.size(), start, max, image, error);
}
}  // namespace

TEST(Ihex, ContiguousRecordsMakeTheImageAndEntryRecordsAreIgnored) {
  // The two data records meet at 0x4010 and form 32 bytes. The type 5 record carries an entry
  // address, 0x08004101, and must add nothing to the image.
  const std::string text = Linear(0x0800) + Data(0x4000, Bytes(0, 16)) + Data(0x4010, Bytes(16, 16)) +
                           Rec(0x05, 0, {0x08, 0x00, 0x41, 0x01}) + kEof;
  std::vector<uint8_t> image;
  IhexError error;
  ASSERT_TRUE(Convert(text, &image, &error)) << error.line << ": " << error.reason;
  EXPECT_EQ(image, Bytes(0, 32));
}

TEST(Ihex, GapsAreErasedFlashAndRecordOrderDoesNotMatter) {
  // Written out of order, with a gap of 8 bytes and a second 64 KiB segment.
  const std::string text = Linear(0x0801) + Data(0x0000, {0xAB}) + Linear(0x0800) + Data(0x4010, Bytes(0x10, 4)) +
                           Data(0x4000, Bytes(0, 8)) + kEof;
  std::vector<uint8_t> image;
  IhexError error;
  ASSERT_TRUE(Convert(text, &image, &error)) << error.line << ": " << error.reason;
  // The highest byte written decides the size, not the last record in the file: 0x08010000 -
  // 0x08004000 + 1 is 0xC001 bytes.
  ASSERT_EQ(image.size(), 0x08010000u - kStart + 1);
  // 0x14 bytes cover the 8 data bytes at 0x4000, the 8-byte gap from 0x4008 and the 4 bytes at
  // 0x4010.
  std::vector<uint8_t> head(image.begin(), image.begin() + 0x14);
  std::vector<uint8_t> want = Bytes(0, 8);
  want.insert(want.end(), 8, 0xFF);
  want.insert(want.end(), {0x10, 0x11, 0x12, 0x13});
  EXPECT_EQ(head, want);
  EXPECT_EQ(image[0x14], 0xFF);
  EXPECT_EQ(image.back(), 0xAB);
}

TEST(Ihex, LineEndingsBlankLinesAndLowerCaseDigits) {
  // Linear already ends its line, so what follows is one blank line with CR LF and one that holds
  // only spaces.
  std::string text = Linear(0x0800) + "\r\n  \n" + Data(0x4000, {0xAB, 0xCD});
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  text += ":00000001FF";  // the last line without its end
  std::vector<uint8_t> image;
  IhexError error;
  ASSERT_TRUE(Convert(text, &image, &error)) << error.line << ": " << error.reason;
  EXPECT_EQ(image, (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST(Ihex, SegmentAddressesMultiplyBySixteen) {
  // 0x1000 * 16 + 0x4000 is 0x14000, which is passed as the start address so that the image begins
  // with this record.
  const std::string text = Segment(0x1000) + Data(0x4000, {1, 2}) + kEof;
  std::vector<uint8_t> image;
  IhexError error;
  ASSERT_TRUE(Convert(text, &image, &error, 0x14000)) << error.line << ": " << error.reason;
  EXPECT_EQ(image, (std::vector<uint8_t>{1, 2}));
}

TEST(Ihex, ImageOfExactlyTheLargestSizeFitsAndOneMoreByteDoesNot) {
  // The byte at the start address is needed in both files, since an image that begins higher is
  // refused for that reason instead.
  const std::string head = Linear(0x0800) + Data(0x4000, {0});
  std::vector<uint8_t> image;
  IhexError error;
  // The last byte of the largest image sits at kStart + kMax - 1.
  const uint32_t last = kStart + kMax - 1;
  // The casts split the address: 0x08043BFE gives the upper half 0x0804 and the record address
  // 0x3BFE.
  const std::string edge = Linear(uint16_t(last >> 16)) + Data(uint16_t(last), {7});
  ASSERT_TRUE(Convert(head + edge + kEof, &image, &error)) << error.reason;
  EXPECT_EQ(image.size(), kMax);
  const std::string over = Linear(uint16_t(last >> 16)) + Data(uint16_t(last), {7, 8});
  EXPECT_FALSE(Convert(head + over + kEof, &image, &error));
  EXPECT_EQ(error.line, 4);
  char beyond[64];
  std::snprintf(beyond, sizeof beyond, "the byte at 0x%08X lies beyond the largest image", last + 1);
  EXPECT_NE(error.reason.find(beyond), std::string::npos) << error.reason;
  // The image still held the kMax bytes of the conversion before, so the refusal must have cleared
  // it.
  EXPECT_TRUE(image.empty());
}

// line counts from 1, with 0 for a text without lines. reason is only a part of the expected
// message.
struct BadCase {
  const char* name;
  std::string text;
  int32_t line;
  const char* reason;
};

TEST(Ihex, RefusesWithLineAndReason) {
  const std::string head = Linear(0x0800) + Data(0x4000, Bytes(0, 4));
  std::string badSum = Data(0x4004, {1, 2, 3, 4});
  // The last character is the line feed and the one before it the low checksum digit. Flipping its
  // lowest bit turns AE into AD, still a hex digit, so only the sum is wrong.
  badSum[badSum.size() - 2] ^= 1;
  std::string shortCount = Data(0x4004, {1, 2, 3, 4});
  // Changing the count spoils the checksum too, yet the case expects the count message: the length
  // is judged before the sum.
  shortCount[2] = '3';  // says 3 bytes, holds 4
  // Faults that show only at the end still name a line: a missing end-of-file record names the
  // last line, and an image that starts too high names the record with its lowest address. Columns
  // count from 1 with the colon included, so the G in ":0000G001FF" is column 6.
  const BadCase cases[] = {
      {"bad checksum", head + badSum + kEof, 3, "bad checksum"},
      {"count does not match", head + shortCount + kEof, 3, "byte count says 3 data bytes, the record holds 4"},
      {"data below the start", Linear(0x0800) + Data(0x3FFF, {1}) + kEof, 2, "below the start address 0x08004000"},
      {"unknown record type", head + Rec(0x06, 0, {}) + kEof, 3, "unknown record type 0x06"},
      {"no colon", head + "00000001FF\n", 3, "does not start with ':'"},
      {"odd digit count", head + ":00000001F\n", 3, "odd number"},
      {"not hex", head + ":0000G001FF\n", 3, "column 6 is not a hex digit"},
      {"too short", head + ":0000\n", 3, "too short"},
      {"after end of file", head + kEof + Data(0x4004, {1}), 4, "follows the end-of-file record"},
      {"no end of file", head, 2, "without an end-of-file record"},
      {"no data", Linear(0x0800) + kEof, 2, "holds no data"},
      {"starts above the start", Linear(0x0800) + Data(0x4100, {1}) + Data(0x4200, {1}) + kEof, 2,
       "starts at 0x08004100, not at 0x08004000"},
      {"address twice", head + Data(0x4002, {9}) + kEof, 3, "0x08004002 is given a second time"},
      {"crosses a segment", Linear(0x0800) + Data(0xFFFE, {1, 2, 3}) + kEof, 2, "64 KiB segment"},
      {"end of file with data", head + Rec(0x01, 0, {0}), 3, "end-of-file record carries data"},
      {"linear record of 3 bytes", Rec(0x04, 0, {0, 8, 0}) + kEof, 1, "must hold 2 bytes"},
      {"start record of 2 bytes", head + Rec(0x05, 0, {0, 1}) + kEof, 3, "must hold 4 bytes"},
      {"empty file", "", 0, "without an end-of-file record"},
  };
  for (const BadCase& c : cases) {
    // Starts with one byte in it, so an image left untouched by a refusal would be noticed.
    std::vector<uint8_t> image = {1};
    IhexError error;
    EXPECT_FALSE(Convert(c.text, &image, &error)) << c.name;
    EXPECT_EQ(error.line, c.line) << c.name << ": " << error.reason;
    EXPECT_NE(error.reason.find(c.reason), std::string::npos) << c.name << ": " << error.reason;
    EXPECT_TRUE(image.empty()) << c.name;
  }
}

// The ending has to be the last one and needs its dot, while upper and lower case count the same.
TEST(Ihex, NameTest) {
  EXPECT_TRUE(IsIhexName("fw.hex"));
  EXPECT_TRUE(IsIhexName("/a/b/FW.HEX"));
  EXPECT_FALSE(IsIhexName("fw.bin"));
  EXPECT_FALSE(IsIhexName("hex"));
  EXPECT_FALSE(IsIhexName("fw.hex.bin"));
}
