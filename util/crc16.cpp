/*
 * Folds each byte into the register's low half using shifts instead of a lookup table, then
 * inverts the result on request.
 */
#include "util/crc16.h"

WORD Crc16(const BYTE* data, WORD length, BYTE zeroStart, BYTE complement) {
  WORD crc = zeroStart == 1 ? 0x0000 : 0xFFFF;
  for (WORD i = 0; i < length; ++i) {
    BYTE x = static_cast<BYTE>(data[i] ^ (crc & 0xFF));
    x = static_cast<BYTE>(x ^ (x << 4));
    crc = static_cast<WORD>((crc >> 8) ^ (x << 8) ^ (x << 3) ^ (x >> 4));
  }
  return complement == 1 ? static_cast<WORD>(~crc) : crc;
}
