/*
 * Converts between integers and byte sequences, reads and writes bit fields, and removes consumed
 * bytes from the front of a buffer. The bit functions share one range check and one mask, so they
 * accept the same fields.
 */
#include "util/bytes.h"

#include <cstring>

namespace {
constexpr BYTE kLittleEndian = 1;

// Bit 5 with width 4 ends at 5 - 1 + 4 = 8 and fits; width 5 would end at 9.
bool FieldFits(int16_t firstBit, int16_t width) {
  return firstBit >= 1 && firstBit <= 8 && width >= 1 && firstBit - 1 + width <= 8;
}

BYTE FieldMask(int16_t width) { return static_cast<BYTE>((1u << width) - 1u); }
}  // namespace

// Works from the last byte down so that data[0] ends lowest: 34 12 gives 0x1234. A count of 0
// gives 0.
DWORD LoadLE(const BYTE* data, BYTE count) {
  if (count > 4) return 0;
  DWORD value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | data[i];
  return value;
}

int32_t BytesToInt(const BYTE* data, int16_t count, BYTE littleEndian) {
  if (data == nullptr || count < 1 || count > 4) return -1;
  DWORD value = 0;
  for (int i = 0; i < count; ++i) {
    const BYTE b = littleEndian == kLittleEndian ? data[count - 1 - i] : data[i];
    value = (value << 8) | b;
  }
  return static_cast<int32_t>(value);
}

bool IntToBytes(BYTE* out, int16_t count, DWORD value, BYTE littleEndian) {
  if (out == nullptr || count < 1 || count > 4) return false;
  // The shift is skipped for 4 bytes, since shifting a 32-bit value by 32 is undefined. For one
  // byte, 300 >> 8 is 1, so 300 is refused.
  if (count < 4 && value >> (8 * count) != 0) return false;
  for (int i = 0; i < count; ++i) {
    const BYTE b = static_cast<BYTE>(value >> (8 * i));
    out[littleEndian == kLittleEndian ? i : count - 1 - i] = b;
  }
  return true;
}

BYTE GetBits(BYTE value, int16_t firstBit, int16_t width) {
  if (!FieldFits(firstBit, width)) return 0xFF;
  // For value 0xB4, firstBit 3 and width 4: 0xB4 >> 2 is 0x2D, masked with 0x0F gives 0x0D.
  return static_cast<BYTE>((value >> (firstBit - 1)) & FieldMask(width));
}

bool SetBits(BYTE* target, int16_t firstBit, int16_t width, BYTE value) {
  if (!FieldFits(firstBit, width) || value > FieldMask(width)) return false;
  const BYTE mask = static_cast<BYTE>(FieldMask(width) << (firstBit - 1));
  *target = static_cast<BYTE>((*target & ~mask) | (value << (firstBit - 1)));
  return true;
}

void ConsumeBytes(BYTE* buffer, int32_t* count, int32_t remove) {
  // A negative count describes no bytes: there is nothing to move or zero.
  if (buffer == nullptr || *count <= 0 || remove == 0) return;
  const uint32_t have = static_cast<uint32_t>(*count);
  const uint32_t drop = static_cast<uint32_t>(remove);
  // As unsigned, a negative remove exceeds any positive count and ends here, so the code below
  // sees only a positive remove smaller than the count.
  if (have <= drop) {
    memset(buffer, 0, have);
    *count = 0;
    return;
  }
  // The ranges can overlap, hence memmove. With 10 bytes and 3 to drop, 7 move forward and the
  // last 3 are zeroed.
  memmove(buffer, buffer + drop, have - drop);
  memset(buffer + (have - drop), 0, drop);
  *count -= remove;
}
