// Intel HEX text to the raw image that the download writes from its start
// address. Pure and stateless: safe from any thread, fed any bytes.
//
// Accepted: data records (00), end-of-file (01), extended segment (02) and
// extended linear (04) address records; the entry-point records (03, 05)
// are checked and ignored, since the bootloader finds the entry itself.
// Lines end in LF or CR LF; blank lines are skipped. Gaps between data are
// filled with 0xFF, the value of erased flash.
//
// Refused, with the line and a reason: a line that is not a record, a byte
// count that does not match, a bad checksum, an unknown record type, data
// below the start address or beyond the largest image, data that crosses a
// 64 KiB segment, an address given twice, anything after the end-of-file
// record, a file without one, a file without data, and an image whose
// lowest address is not the start address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct IhexError {
  int32_t line = 0;  // 1-based; the last line for faults of the whole file
  std::string reason;
};

// Fills image with the bytes from startAddr up to the last data byte. On
// failure returns false, leaves image empty and fills error.
bool IhexToImage(const char* text, size_t length, uint32_t startAddr, uint32_t maxBytes,
                 std::vector<uint8_t>* image, IhexError* error);

// True when the name ends in ".hex" in any case: such files are converted.
bool IsIhexName(const std::string& path);
