// CRC-16 with the reflected polynomial 0x8408, a byte at a time.
// zeroStart 1: the register starts at 0, else at 0xFFFF; complement 1: the
// result is inverted. (0, no complement) is CRC-16/KERMIT, (0xFFFF,
// complement) CRC-16/X-25. data must be valid for length bytes.
#pragma once

#include "platform/win_types.h"

WORD Crc16(const BYTE* data, WORD length, BYTE zeroStart, BYTE complement);
