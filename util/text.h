// Fixed-width fields, trimming, hexadecimal and packed-decimal text.
// Stateless; any thread. Texts are narrow and NUL-terminated.
#pragma once

#include "platform/win_types.h"

// Writes exactly width characters and a NUL (width + 1 bytes). With
// cutAtWidth 1 the source fills up to width characters; otherwise at most
// width - 1, so that the field always ends in a space. The rest is spaces.
// Returns width, or 0 (writing nothing) for null pointers or width < 1.
int32_t PadCopy(char* out, const char* source, int32_t width, BYTE cutAtWidth);

// Copies source without leading and trailing spaces (0x20 only) to out,
// upper-cased through the C library when upperCase is not 0. out needs
// strlen(source) + 1 bytes and may be source itself. Null pointers: nothing.
void TrimText(const char* source, char* out, BYTE upperCase);

// Two upper-case hexadecimal digits per byte and a NUL; out needs
// 2 * length + 1 bytes. Returns 2 * length; 0 for null pointers (nothing
// written), for length <= 0 (an empty text), and for a length whose text
// would not be countable in 32 bits (nothing written).
int32_t BytesToHex(const BYTE* data, int32_t length, char* out);

// Each pair of characters read as a hexadecimal number of at most two
// characters (scanf "%2X"); a pair that reads as nothing gives 0.
// Returns the number of pairs; 0 (nothing written) for null pointers or an
// odd length, and for a length of 0 or below.
int32_t HexPairsToBytes(const char* text, int32_t length, BYTE* out);

// Packed decimal, two digits a byte, most significant first, zero-filled
// to 2 * count digits; a minus sign gives the nibble 0xD. False (nothing
// written) for a null pointer, a count of 64 or more, or a value with more
// than 2 * count characters.
bool IntToBcd(BYTE* out, int16_t count, int32_t value);
