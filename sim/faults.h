// The faults a real unit shows on a bad day, each fired by a probability per
// frame and/or at exact frame numbers (frames the bootloader took, counted
// from 1 since the unit was made).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sim {

enum class Fault {
  kDropRequest,     // the request is lost: not executed, not answered
  kDropAnswer,      // executed, but the answer is lost
  kCorruptAnswer,   // one byte after the length byte is altered
  kGarbageBefore,   // stray bytes (never 0xAA) ahead of the answer
  kSplitAnswer,     // the answer goes out in two pieces with a gap
  kLateAnswer,      // the answer waits lateMs first
  kCloseLink,       // TCP: the connection is closed after the answer
  kResetToApp,      // the unit restarts into its application after the answer
  kFailWrite,       // a write covering the fault address is refused (status 3)
  kBadStore,        // a write covering the fault address is acknowledged but stores a wrong byte there
  kLineDelay,       // the answer leaves lineDelayMs late, but the unit goes on taking requests (a slow line)
  // A hostile unit's tricks. Added last, so that the draws of the faults
  // above stay what they were for a given seed.
  kDoubleAnswer,    // the answer leaves again doubleGapMs later, while the unit takes requests (a repeating converter)
  kDeafWhileBusy,   // bytes arriving during this frame's busy pause are lost (no receive buffer while programming)
  kLoseStore,       // a write covering the fault address is acknowledged but nothing of it is stored
  kReadElsewhere,   // a read answers the bytes readShift further on, wrapping at the end of the flash
  kStaleRead,       // a read answers the previous read's bytes, cut or padded with 0xFF to the count asked
  kFakeAnswer,      // a stray start byte and a whole innocent answer to the same request go out ahead of the answer
  kFailErase,       // an erase is refused (status 3) and erases nothing
  // A second hostile unit's tricks, after the first one's.
  kWriteElsewhere,  // a write of the information record lands at elsewhereAddr (clearing bits only), answered OK
  kOtherUnit,       // no answer: the unit is gone and another one (its own application) answers behind its name
  kNoRead,          // a read gets no answer, as from a bootloader without the read command
  kReadWithStatus,  // a read's answer carries a status byte 00 ahead of the data
  // Damage on the way and a chatty application, added after the others so
  // that the draws above stay the same for a given seed.
  kStrayByte,       // one noise byte (strayValue) before and/or after the answer (an RS-485 turnaround glitch)
  kReadToWrite,     // a read arrives as a 1-byte write (0x33) of its count byte at its address ^ readToWriteXor
  kAppChatter,      // once the unit leaves its bootloader, its application's first bytes follow the exit answer at once
};
constexpr int kFaultCount = 25;

// Where a stray byte goes around an answer.
enum class StrayWhere : uint8_t { kBefore, kAfter, kBoth };

const char* FaultName(Fault fault);  // as in the program's options: "drop-answer"

struct Trigger {
  double probability = 0.0;     // 0 to 1, drawn afresh for every frame
  std::vector<uint32_t> frames; // frame numbers that always fire

  static Trigger Never() { return {}; }
  static Trigger Always() { return {1.0, {}}; }
  static Trigger AtFrames(std::vector<uint32_t> numbers) { return {0.0, std::move(numbers)}; }
  static Trigger WithProbability(double p) { return {p, {}}; }
  bool Armed() const { return probability > 0.0 || !frames.empty(); }
};

// "3,7" (frames 3 and 7), "5%" (each frame with probability 0.05), "3,5%".
// Returns false with a message in *error when the text is not of that form.
bool ParseTrigger(const std::string& text, Trigger* out, std::string* error);

struct FaultPlan {
  Trigger triggers[kFaultCount];
  uint32_t lateMs = 1500;      // beyond every time limit of the tool (1000 ms at most)
  uint32_t lineDelayMs = 120;  // past the write limits of both links, short of an erase's
  uint32_t splitGapMs = 30;
  uint32_t garbageBytes = 4;
  uint32_t failWriteAddr = 0;  // used by kFailWrite
  uint32_t badStoreAddr = 0;   // used by kBadStore
  uint32_t loseStoreAddr = 0;  // used by kLoseStore
  uint32_t doubleGapMs = 1;
  uint32_t readShift = 64;     // one piece of the tool's further on
  uint32_t staleFromAddr = 0;  // used by kStaleRead: only reads at or past it are answered stale
  uint32_t elsewhereAddr = 0x08007000;  // used by kWriteElsewhere: inside most images
  uint32_t otherImageBytes = 2048;      // the other unit's application, used by kOtherUnit
  // Not a fault but a kind of bootloader: the information record has a page
  // of its own that erases of the image leave alone; an erase of the page at
  // 0x08003000 erases it, and every write of the record clears it first.
  bool recordOwnPage = false;
  uint8_t strayValue = 0x00;   // never 0xAA: that would start a frame
  StrayWhere strayWhere = StrayWhere::kBefore;
  uint32_t readToWriteXor = 0x400;  // bits of the address flipped with the code (an even count per bit column)
  // Not 0: every answer leaves at this baud rate and arrives as a receiver
  // at lineBaud decodes it (garbage, unless the two are equal).
  uint32_t garbleBaud = 0;
  uint32_t lineBaud = 115200;

  Trigger& operator[](Fault f) { return triggers[static_cast<int>(f)]; }
  const Trigger& operator[](Fault f) const { return triggers[static_cast<int>(f)]; }
};

// Reproducible source of the per-frame draws: same seed, same plan and same
// traffic give the same faults.
class FaultDice {
 public:
  explicit FaultDice(uint64_t seed) : engine_(seed) {}
  // Draws once for every fault with a probability, in enum order, so that
  // arming one fault by frame number does not shift the others' draws.
  uint32_t Roll(const FaultPlan& plan, uint32_t frame);  // bit i set: fault i fires
  uint32_t Below(uint32_t bound);                        // 0 .. bound-1, bound > 0
  uint8_t NonStartByte();                                // any byte but 0xAA

 private:
  std::mt19937_64 engine_;
};

}  // namespace sim
