/*
 * Formats text to fixed widths, trims it, and converts bytes to and from hex and packed decimal.
 * The functions write to caller buffers whose size they cannot check, so the room each one needs
 * is a precondition.
 */
#include "util/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {
constexpr int16_t kMaxBcdBytes = 64;
}

// Needs room for width + 1 bytes. At width 4, "ABCD" stays whole when cutAtWidth is 1; otherwise
// it becomes "ABC " so that a space always ends the field.
int32_t PadCopy(char* out, const char* source, int32_t width, BYTE cutAtWidth) {
  if (out == nullptr || source == nullptr || width < 1) return 0;
  const size_t room = static_cast<size_t>(cutAtWidth == 1 ? width : width - 1);
  const size_t copied = strnlen(source, room);
  memcpy(out, source, copied);
  memset(out + copied, ' ', static_cast<size_t>(width) - copied);
  out[width] = '\0';
  return width;
}

void TrimText(const char* source, char* out, BYTE upperCase) {
  if (source == nullptr || out == nullptr) return;
  const char* begin = source;
  while (*begin == ' ') ++begin;
  size_t length = strlen(begin);
  while (length > 0 && begin[length - 1] == ' ') --length;
  // memmove allows out to be source itself, trimming in place.
  memmove(out, begin, length);
  out[length] = '\0';
  if (upperCase == 0) return;
  for (size_t i = 0; i < length; ++i) {
    out[i] = static_cast<char>(toupper(static_cast<unsigned char>(out[i])));
  }
}

int32_t BytesToHex(const BYTE* data, int32_t length, char* out) {
  if (data == nullptr || out == nullptr || length > (INT32_MAX - 1) / 2) return 0;
  if (length <= 0) {
    out[0] = '\0';
    return 0;
  }
  // Each call also writes a NUL that the next one overwrites, so out needs 2 * length + 1 bytes.
  for (int32_t i = 0; i < length; ++i) snprintf(out + 2 * i, 3, "%02X", data[i]);
  return 2 * length;
}

int32_t HexPairsToBytes(const char* text, int32_t length, BYTE* out) {
  if (text == nullptr || out == nullptr || length % 2 != 0 || length <= 0) return 0;
  const int32_t pairs = length / 2;
  for (int32_t i = 0; i < pairs; ++i) {
    const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
    unsigned int value = 0;
    // A pair that sscanf cannot read, such as "zz", stores 0, and the conversion goes on.
    out[i] = sscanf(pair, "%2X", &value) == 1 ? static_cast<BYTE>(value & 0xFFu) : 0;
  }
  return pairs;
}

bool IntToBcd(BYTE* out, int16_t count, int32_t value) {
  if (out == nullptr || count >= kMaxBcdBytes) return false;
  char digits[2 * kMaxBcdBytes + 1];
  const int plain = snprintf(digits, sizeof digits, "%d", value);
  // The padded format sets only a minimum width, so oversized values must be caught first. A count
  // of 0 or below also fails here, as plain is at least 1.
  if (plain < 0 || plain > 2 * count) return false;
  char format[16];
  snprintf(format, sizeof format, "%%0%dd", 2 * count);
  snprintf(digits, sizeof digits, format, value);
  for (int16_t i = 0; i < count; ++i) {
    // The low four bits of an ASCII digit are its value: 123 in 2 bytes is padded to "0123" and
    // stored as 01 23.
    out[i] = static_cast<BYTE>(((digits[2 * i] & 0x0F) << 4) | (digits[2 * i + 1] & 0x0F));
  }
  return true;
}
