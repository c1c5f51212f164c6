#include "util/pack.h"

#include "platform/threads.h"

namespace {
// Value 0-15 of a hexadecimal digit, or -1. Bytes from 0x80 up are no digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

BYTE XorSum(const BYTE* data, WORD count) {
  if (data == nullptr) return 0;
  BYTE sum = 0;
  for (WORD i = 0; i < count; ++i) sum ^= data[i];
  return sum;
}

// Value 0x1234 with count 2 is stored as 34 12; higher bytes are dropped without notice.
void StoreLE(BYTE* dest, DWORD value, BYTE count) {
  if (count == 0 || count > 4) return;
  for (BYTE i = 0; i < count; ++i) {
    dest[i] = static_cast<BYTE>(value & 0xFFu);
    value >>= 8;
  }
}

DWORD HexToInt(const char* text) {
  DWORD result = 0;
  // The terminating NUL is no digit, so it ends the loop as well. "1F" gives 1 * 16 + 15 = 31.
  for (const char* p = text; ; ++p) {
    int d = HexDigit(*p);
    if (d < 0) break;
    result = result * 16u + static_cast<DWORD>(d);
  }
  return result;
}

// "1 23" gives 01 23: the space closes the single digit 1, then 2 and 3 pair up.
BYTE HexToBytes(const char* text, BYTE* out) {
  BYTE acc = 0;
  int pending = 0;
  BYTE written = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    int d = HexDigit(*p);
    if (d >= 0) {
      acc = static_cast<BYTE>((acc << 4) | d);
      if (++pending == 2) {
        out[written++] = acc;
        acc = 0;
        pending = 0;
      }
    } else if (pending == 1) {
      out[written++] = acc;
      acc = 0;
      pending = 0;
    }
  }
  // A digit left over at the end has no separator to close it.
  if (pending == 1) out[written++] = acc;
  return written;
}

void SleepMs(int32_t ms) {
  if (ms <= 0) return;
  Sleep(static_cast<DWORD>(ms));
}

int32_t MsLeft(DWORD since, int32_t limitMs) {
  if (limitMs <= 0) return 0;
  const DWORD spent = MonotonicMs() - since;
  return spent >= static_cast<DWORD>(limitMs) ? 0 : limitMs - static_cast<int32_t>(spent);
}
