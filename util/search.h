// Searches in byte buffers and texts. Stateless; any thread.
// Every search gives an index, or -1 when absent or on bad arguments.
#pragma once

#include "platform/win_types.h"

// First byte equal to value, from start towards the end (forward flag 1)
// or towards the beginning (any other flag). start must be 0..length-1.
int32_t FindByte(const BYTE* data, int32_t length, BYTE value, int32_t start, BYTE forward);

// Lowest position from start on where all of pattern lies within data.
int32_t FindBytes(const BYTE* data, int32_t length, const BYTE* pattern, int32_t patternLength, int32_t start);

// Lowest position from start on where pattern stands in text. Null or
// empty texts, a negative start or a start at or past the end give -1.
int32_t FindText(const char* text, const char* pattern, int32_t start);
