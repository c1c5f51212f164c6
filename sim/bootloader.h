// What the bootloader does with one request, once it has been framed and
// is to be executed: the command set over the flash array.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/flash.h"
#include "sim/framing.h"

namespace sim {

enum Command : uint8_t {
  kCmdEnter = 0x30,
  kCmdErase = 0x31,
  kCmdWrite = 0x32,      // word writes: data length a multiple of 4
  kCmdWriteBytes = 0x33, // any data length
  kCmdLeave = 0x35,
  kCmdRead = 0x36,
};

// Write faults armed for this one request (by address).
struct WriteFaults {
  bool fail = false;
  uint32_t failAddr = 0;
  bool badStore = false;
  uint32_t badStoreAddr = 0;
};

struct Outcome {
  bool answered = false;  // false: unknown code or a payload of the wrong size; no answer at all
  std::vector<uint8_t> payload;
  uint32_t busyMs = 0;    // processing time before the answer is ready
  bool leave = false;     // back to the application once the answer is out
  bool failWriteApplied = false;
  bool badStoreApplied = false;
  std::string note;       // one line for the trace
};

struct Timing {
  uint32_t eraseMsPerPage = 0;
  uint32_t writeMs = 0;
};

class Bootloader {
 public:
  explicit Bootloader(uint32_t flashSize) : flash_(flashSize) {}

  Outcome Execute(const Request& request, const WriteFaults& faults);

  Flash& GetFlash() { return flash_; }
  const Flash& GetFlash() const { return flash_; }
  Timing timing;

 private:
  Outcome Erase(const std::vector<uint8_t>& p);
  Outcome Write(const std::vector<uint8_t>& p, bool wordsOnly, const WriteFaults& faults);
  Outcome Read(const std::vector<uint8_t>& p);

  Flash flash_;
};

uint32_t LoadLE32(const uint8_t* p);

}  // namespace sim
