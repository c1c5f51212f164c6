/*
 * Converts Intel HEX text into a flat image in one pass. IhexToImage cuts the text at line feeds
 * and hands each line to a Parser, which decodes it into record_ and acts on its type. Address
 * records change base_; data records pass range checks before their bytes are placed in image_.
 * The first refusal stops the loop, and the parser's line number and reason become the error.
 * Finish judges the whole file, and only then does the caller receive the image.
 */
#include "util/ihex.h"

#include <cstdio>
#include <cctype>
#include <cstring>

namespace {
enum RecordType : uint8_t {
  kData = 0x00,
  kEndOfFile = 0x01,
  kSegmentAddress = 0x02,
  kStartSegment = 0x03,
  kLinearAddress = 0x04,
  kStartLinear = 0x05,
};

// Byte count, two address bytes, type and checksum around the data.
constexpr size_t kRecordOverhead = 5;
constexpr uint64_t kSegmentSpan = 0x10000;

// The format may use only unsigned conversions, at most three; surplus arguments are ignored.
std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// State carries over from line to line, so a parser serves one file, with lines fed in order.
// After a refusal it is not fed further, as a record may be partly placed.
class Parser {
 public:
  Parser(uint32_t startAddr, uint32_t maxBytes) : start_(startAddr), max_(maxBytes) {}

  // One line without its end; false with reason_ set when it is refused.
  bool Line(const char* text, size_t length);
  // Called once, after the last line was accepted.
  bool Finish();

  std::vector<uint8_t> image_;
  std::string reason_;
  int32_t lineNo_ = 0;

 private:
  // Returns false so that a check can record its reason and leave in one statement.
  bool Fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }
  bool Decode(const char* text, size_t length);
  bool Data(int32_t line);
  bool PlaceBytes(uint64_t addr);

  uint32_t start_;
  uint32_t max_;
  // Stays in force until the next address record; without one, data addresses count from 0.
  uint32_t base_ = 0;
  // The maximum makes the first data record with bytes set the lowest address.
  uint64_t lowest_ = UINT64_MAX;
  std::vector<uint8_t> record_;  // count, address, type, data, checksum
  // Grows in step with image_. It is needed because 0xFF in the image may be either a gap or real
  // data.
  std::vector<bool> filled_;
  int32_t lowestLine_ = 0;
  bool ended_ = false;
};

// Checks form, length and checksum before record_ is used. ":0100000041BE" gives six bytes,
// matching count 1 plus 5; the first five sum to 0x42, and 0x100 - 0x42 is the checksum 0xBE.
bool Parser::Decode(const char* text, size_t length) {
  if (length == 0 || text[0] != ':') return Fail("the line does not start with ':'");
  // An even digit count keeps text[i + 1] in the loop below within the line.
  if ((length - 1) % 2 != 0) return Fail("the record has an odd number of hex digits");
  record_.clear();
  for (size_t i = 1; i < length; i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return Fail(Format("column %u is not a hex digit", unsigned(hi < 0 ? i + 1 : i + 2)));
    record_.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  // Comes before record_[0] is read: a lone ':' leaves the record empty.
  if (record_.size() < kRecordOverhead) return Fail("the record is too short");
  if (record_[0] + kRecordOverhead != record_.size()) {
    return Fail(Format("the byte count says %u data bytes, the record holds %u", record_[0],
                       unsigned(record_.size() - kRecordOverhead)));
  }
  unsigned sum = 0;
  for (size_t i = 0; i + 1 < record_.size(); ++i) sum += record_[i];
  // The outer mask turns 0x100 into 0 when the low byte of the sum is 0.
  const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
  if (record_.back() != expected) {
    return Fail(Format("bad checksum 0x%02X, the bytes call for 0x%02X", record_.back(), expected));
  }
  return true;
}

bool Parser::Line(const char* text, size_t length) {
  // Blank lines count too, so reported numbers match the text.
  ++lineNo_;
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
  // Tested before ended_, so blank lines may follow the end-of-file record.
  if (length == 0) return true;
  if (ended_) return Fail("the line follows the end-of-file record");
  if (!Decode(text, length)) return false;
  const uint8_t count = record_[0];
  const uint8_t type = record_[3];
  // Stays 0 unless the record holds two bytes; the address cases check count before using it.
  const uint32_t value = count == 2 ? (uint32_t{record_[4]} << 8) | record_[5] : 0;
  switch (type) {
    case kData: return Data(lineNo_);
    case kEndOfFile:
      if (count != 0) return Fail("the end-of-file record carries data");
      ended_ = true;
      return true;
    case kSegmentAddress:
      if (count != 2) return Fail("an extended segment address record must hold 2 bytes");
      // A segment value is in units of 16 bytes: 0x1000 gives base 0x10000. Either address record
      // replaces the whole base; they do not add up.
      base_ = value << 4;
      return true;
    case kLinearAddress:
      if (count != 2) return Fail("an extended linear address record must hold 2 bytes");
      // The value is the upper half of the address: 0x0800 gives 0x08000000.
      base_ = value << 16;
      return true;
    case kStartSegment:
    case kStartLinear:
      if (count != 4) return Fail("a start address record must hold 4 bytes");
      return true;
    default: return Fail(Format("unknown record type 0x%02X", type));
  }
}

bool Parser::Data(int32_t line) {
  const uint32_t count = record_[0];
  // An empty record leaves before the address checks, so it cannot affect the lowest address.
  if (count == 0) return true;
  const uint32_t offset = (uint32_t{record_[1]} << 8) | record_[2];
  // A record that runs past its 64 KiB segment wraps differently for the
  // two address kinds; no linker writes one, so refuse rather than guess.
  if (offset + count > kSegmentSpan) return Fail("the data runs past the end of its 64 KiB segment");
  // 64 bits keep the sums below from wrapping: one byte at 0xFFFFFFFF makes addr + count
  // 0x100000000.
  const uint64_t addr = uint64_t{base_} + offset;
  // Must precede the size check, whose unsigned subtraction would wrap for a lower address.
  if (addr < start_) {
    return Fail(Format("data at 0x%08X lies below the start address 0x%08X", unsigned(addr), start_));
  }
  if (addr + count - start_ > max_) {
    // Name the first byte that does not fit, not the record's start.
    const uint64_t limit = uint64_t{start_} + max_;
    // With start 0x08000000 and 0x100 bytes allowed, 16 bytes at 0x080000F8 need 0x108; the
    // address named is 0x08000100.
    return Fail(Format("the byte at 0x%08X lies beyond the largest image of %u bytes from 0x%08X",
                       unsigned(addr > limit ? addr : limit), max_, start_));
  }
  if (addr < lowest_) {
    lowest_ = addr;
    lowestLine_ = line;
  }
  return PlaceBytes(addr);
}

// Relies on Data's checks, which keep the end offset within max_. Records may come in any order:
// the image only grows, and a gap can be filled later.
bool Parser::PlaceBytes(uint64_t addr) {
  const size_t at = static_cast<size_t>(addr - start_);
  const size_t count = record_[0];
  if (image_.size() < at + count) {
    image_.resize(at + count, 0xFF);
    filled_.resize(at + count, false);
  }
  for (size_t i = 0; i < count; ++i) {
    if (filled_[at + i]) return Fail(Format("address 0x%08X is given a second time", unsigned(addr + i)));
    filled_[at + i] = true;
    image_[at + i] = record_[4 + i];
  }
  return true;
}

bool Parser::Finish() {
  if (!ended_) return Fail("the file ends without an end-of-file record (type 01)");
  if (image_.empty()) return Fail("the file holds no data");
  // Offsets count from start_, so without this check a missing beginning would pass as 0xFF
  // filling.
  if (lowest_ != start_) {
    // Points the error at the record with the lowest address instead of the last line.
    lineNo_ = lowestLine_;
    return Fail(Format("the image starts at 0x%08X, not at 0x%08X", unsigned(lowest_), start_));
  }
  return true;
}
}  // namespace

bool IhexToImage(const char* text, size_t length, uint32_t startAddr, uint32_t maxBytes,
                 std::vector<uint8_t>* image, IhexError* error) {
  Parser parser(startAddr, maxBytes);
  bool ok = true;
  size_t pos = 0;
  while (ok && pos < length) {
    const void* found = std::memchr(text + pos, '\n', length - pos);
    // A last line without a line feed ends at length.
    const size_t end = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - text) : length;
    ok = parser.Line(text + pos, end - pos);
    pos = end + 1;
  }
  if (ok) ok = parser.Finish();
  // Emptied on both paths, so a failure never leaves the caller's earlier content in place.
  image->clear();
  if (!ok) {
    error->line = parser.lineNo_;
    error->reason = parser.reason_;
    return false;
  }
  image->swap(parser.image_);
  return true;
}

bool IsIhexName(const std::string& path) {
  // Also keeps the subtraction below from wrapping. A name of just ".hex" is accepted.
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".hex";
}
