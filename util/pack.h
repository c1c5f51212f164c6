// Check byte, little-endian packing, hexadecimal text and pausing: the
// small helpers the frame codec, the links and the window share.
// All are stateless and may be called from any thread at once.
#pragma once

#include "platform/clock.h"
#include "platform/win_types.h"

// XOR of data[0..count-1]; 0 for a null pointer or a count of 0.
BYTE XorSum(const BYTE* data, WORD count);

// Writes the low `count` bytes of value to dest, least significant first.
// A count of 0 or above 4 writes nothing; nothing after dest[count-1] is touched.
void StoreLE(BYTE* dest, DWORD value, BYTE count);

// Reads hexadecimal digits from the start of text until the first non-digit
// (no prefix, sign or white space handling); wraps modulo 2^32.
// text must not be null.
DWORD HexToInt(const char* text);

// Turns hexadecimal text into bytes: two digits make a byte, any other
// character ends a pending single digit (which becomes a byte of its own)
// or is skipped. Returns the number of bytes written. The output needs room
// for (strlen(text) + 1) / 2 bytes, and the text may yield at most 255 bytes.
// text must not be null.
BYTE HexToBytes(const char* text, BYTE* out);

// Suspends the calling thread for ms milliseconds; 0 or negative returns at once.
void SleepMs(int32_t ms);

// What is left of limitMs since the reading since of MonotonicMs; 0 once
// it has passed. Wraps with the tick count.
int32_t MsLeft(DWORD since, int32_t limitMs);
