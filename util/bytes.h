// Byte order, bit fields and buffer compaction. Stateless; any thread.
// Flags count as set only when they equal 1.
#pragma once

#include "platform/win_types.h"

// Little-endian value of data[0..count-1]; a count above 4 gives 0.
// data must be valid for count bytes.
DWORD LoadLE(const BYTE* data, BYTE count);

// Value of count (1-4) bytes, little-endian when littleEndian is 1, else
// big-endian. -1 for a null pointer or a bad count (and for FF FF FF FF).
int32_t BytesToInt(const BYTE* data, int16_t count, BYTE littleEndian);

// Writes value into count (1-4) bytes in the order of BytesToInt. False,
// writing nothing, for a null pointer, a bad count or a value that does
// not fit.
bool IntToBytes(BYTE* out, int16_t count, DWORD value, BYTE littleEndian);

// Bits are numbered 1 (least significant) to 8. The field of width bits
// from firstBit must lie within the byte, else GetBits gives 0xFF and
// SetBits false; SetBits also refuses a value wider than the field.
// SetBits needs a valid target.
BYTE GetBits(BYTE value, int16_t firstBit, int16_t width);
bool SetBits(BYTE* target, int16_t firstBit, int16_t width, BYTE value);

// Drops the first `remove` bytes of buffer[0..*count-1], moves the rest to
// the front and zeroes the freed tail. Removing at least *count bytes (as
// unsigned numbers, so a negative `remove` too) empties the buffer.
// Nothing happens for a null buffer, a count of 0 or below, or 0 to remove.
// count must not be null.
void ConsumeBytes(BYTE* buffer, int32_t* count, int32_t remove);
