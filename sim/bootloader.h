// What the bootloader does with one request, once it has been framed and
// is to be executed: the command set over the flash array.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/faults.h"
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

// The faults that fired on this one request, with the plan that gives
// their addresses and sizes. Only the flash faults matter here.
struct ArmedFaults {
  const FaultPlan& plan;
  uint32_t fired = 0;  // bit i: Fault i

  bool Has(Fault f) const { return (fired >> static_cast<int>(f)) & 1u; }
};

struct Outcome {
  bool answered = false;  // false: unknown code or a payload of the wrong size; no answer at all
  std::vector<uint8_t> payload;
  uint32_t busyMs = 0;    // processing time before the answer is ready
  bool leave = false;     // back to the application once the answer is out
  std::vector<Fault> applied;  // the armed faults that took effect
  std::string note;       // one line for the trace
};

struct Timing {
  uint32_t eraseMsPerPage = 0;
  uint32_t writeMs = 0;
};

class Bootloader {
 public:
  explicit Bootloader(uint32_t flashSize) : flash_(flashSize) {}

  Outcome Execute(const Request& request, const ArmedFaults& faults);

  Flash& GetFlash() { return flash_; }
  const Flash& GetFlash() const { return flash_; }
  Timing timing;

 private:
  Outcome Erase(const std::vector<uint8_t>& p, const ArmedFaults& faults);
  Outcome Write(const std::vector<uint8_t>& p, bool wordsOnly, const ArmedFaults& faults);
  Outcome Read(const std::vector<uint8_t>& p, const ArmedFaults& faults);
  // count bytes from addr + shift, going on at the flash's start past its end.
  std::vector<uint8_t> ReadShifted(uint32_t addr, uint32_t count, uint32_t shift) const;

  Flash flash_;
  // What the last read that looked at the flash answered: the buffer a
  // stale read answers from.
  bool haveRead_ = false;
  std::vector<uint8_t> lastRead_;
};

uint32_t LoadLE32(const uint8_t* p);

}  // namespace sim
