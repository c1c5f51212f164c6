// The fault soak's plan: from a seed and a download's number, the link, the
// image and the faults the simulated unit shows in that download. The same
// seed gives the same plan, so a bad download can be run again alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/unit.h"

namespace measure {

// A worst timeline rather than random faults: the answers to one piece and
// to its repetition both late (a busy unit, or a slow line that goes on
// taking requests), then a second fault on the request after them.
struct Combination {
  enum class Late { kBusyUnit, kSlowLine };
  enum class Then { kLostRequest, kRefusedWrite, kLostRecord };
  enum class Where { kFirstPiece, kMiddlePiece, kLastPiece };
  bool armed = false;
  Late late = Late::kBusyUnit;
  bool pastSettle = false;  // later than one attempt's limit plus the settle after it, else just past the limit
  Then then = Then::kLostRequest;
  Where where = Where::kFirstPiece;
};

// Which faults a soak plans. kHostile adds a hostile unit's tricks (an
// answer twice, a unit deaf while busy, a write acknowledged but not stored,
// reads answered from elsewhere, from an old buffer or ahead by a fake) to
// the draws, and worst timelines with them (see Trick). Only a tool that
// reads back what it wrote and checks every answer against its request can
// come through those without a false success; kClassic keeps to the rest.
enum class FaultSet { kClassic, kHostile };

// A hostile unit's worst timeline; a double answer leaves the host one
// answer behind if it takes the copy for the next answer.
enum class Trick {
  kNone,
  kDoubleIntoDeafBusy,          // a piece's answer twice, a unit deaf while it writes (3 to 8 ms a write)
  kDoubleThenLostRequest,       // a piece's answer twice, the request five frames later lost
  kDoubleThenRefusedRecord,     // the last piece's answer twice, the record refused
  kDoubleThenRefusedLastPiece,  // the answer before the last piece's twice, the last piece refused
  kWriteNotStored,              // a write acknowledged, nothing stored
  kRecordStoredWrong,           // one byte of the record stored wrong
  kStaleReadOverEqualBytes,     // an image of one repeated byte, its last piece not stored, reads from an old buffer
  // A second hostile unit's.
  kRecordElsewhere,             // the record's write lands inside the image now and then, answered OK
  kOtherUnitBehindName,         // the unit vanishes mid-image and another one answers behind its name
  kNoReadCommand,               // a bootloader without the read command
  kReadsWithStatusByte,         // read answers carry a status byte ahead of the data
  kRecordOwnPageStoredWrong,    // the record stored wrong now and then, on a unit whose record has a page of its own
};
constexpr int kTrickCount = 12;  // not counting kNone

// A timeline the tool's recovery rounds must get through: one fault, or a
// short run of them, on a unit that stays alive. See bench/soak_recovery.h.
enum class Recovery {
  kNone,
  kPieceLost,            // every attempt of one piece lost
  kPieceRefused,         // one piece refused, once
  kUnitRestarts,         // the unit restarts into its application mid-image
  kConnectionDropped,    // the unit closes the TCP connection mid-image (always over TCP)
  kBusyThreeSeconds,     // one piece answered 3 s late
  kTwoLateThenLost,      // two late answers, then the request after them lost
  kReadBackDifference,   // one piece stored with a wrong byte, once
  kRecordRefused,        // the record refused once
  kExitAnswerLost,       // the exit's answer lost
  kPartialEraseRefused,  // a piece on a later page lost, then the next round's erase refused once
  kLateSession,          // the connection dropped mid-image by a converter that frees its session 1.2 or 2.5 s late (TCP)
  kSlowLine,             // every answer 55 to 105 ms late on the serial line (TCP: a 250 to 300 ms round trip)
  kStrayBytes,           // an RS-485 glitch: a noise byte before every answer, or a 0xFF before 30 %
  kAppChatter,           // the application's first bytes right behind the exit answer
  kReadTurnedIntoWrite,  // one read of the read-back arrives as a 1-byte write 0x400 away
};
constexpr int kRecoveryCount = 15;  // not counting kNone

// What the unit holds before a download that writes only what differs: the
// comparison runs among the drawn faults, and may skip no page it did not
// prove.
enum class Held {
  kNothing,          // erased, as every other download finds it
  kImage,            // the image and its record: nothing is to be written
  kAllButLastPage,   // the image but for a byte of its last page, and its record
  kImageNoRecord,    // the image, its record erased
  kImageOtherRecord, // the image, a record of another size
  kOtherImage,       // another image from its first byte on, and that one's record
};
constexpr int kHeldCount = 5;  // not counting kNothing

struct SoakCase {
  uint32_t index = 0;
  Combination combination;
  Trick trick = Trick::kNone;
  Recovery recovery = Recovery::kNone;
  bool serial = false;     // a pseudo-terminal, else TCP on 127.0.0.1
  uint32_t imageSize = 0;
  uint64_t imageSeed = 0;
  bool equalBytes = false; // the image is kEqualImageByte over and over, not drawn from imageSeed
  sim::UnitConfig unit;    // its seed, timing and fault plan
  uint32_t lateSessionMs = 0;  // TCP: the converter frees its session this long after a close
  // A large image on a unit that erases slowly (20 or 40 ms a page, more
  // than three erase attempts' limit in all), and no other fault: it must
  // complete in one round.
  bool slowErase = false;
  Held held = Held::kNothing;

  // "17: serial, 1234 bytes, drop-answer 3%, late-answer 8% (700 ms)"
  std::string Describe() const;
  // Every fault of the case fires a known number of times on a unit that
  // stays alive: the rounds must bring the download to its end. The worst
  // timelines are such cases too.
  bool Recoverable() const { return recovery != Recovery::kNone || combination.armed || slowErase; }
  // A serial unit whose answers arrive at a wrong baud rate: it must fail
  // with nothing erased, and the tool must name the baud rate.
  bool WrongBaud() const { return unit.faults.garbleBaud != 0; }
};

// The first few downloads of every soak are fixed: a clean one on each link
// (something must complete) and one on each link whose unit refuses a write
// every time (something must fail, and say so). The rest are drawn.
constexpr uint32_t kFixedCases = 4;
constexpr uint8_t kEqualImageByte = 0x3C;

// The same seed, number and set give the same plan. A classic plan is the
// same whichever set the soak was started with, except where a hostile
// plan puts a worst timeline of a trick.
SoakCase PlanCase(uint64_t seed, uint32_t index, FaultSet set);

// Whether the unit showed every fault of the case's combination.
bool CombinationHit(const SoakCase& c, const sim::Counters& counters);
// Whether the unit showed every fault of the case's trick.
bool TrickHit(const SoakCase& c, const sim::Counters& counters);
const char* TrickName(Trick trick);
const char* HeldName(Held held);
// The flash from the image's start and the record the unit holds before
// the download (empty for kNothing), for an image and the other one.
std::vector<uint8_t> HeldFlash(const SoakCase& c, const std::vector<uint8_t>& image);
std::vector<uint8_t> HeldRecord(const SoakCase& c, uint32_t imageSize);

// The faults the soak draws from. A unit that acknowledges a write and then
// stores a wrong byte is left out: it is a worst timeline of its own.
extern const std::vector<sim::Fault> kClassicSoakFaults;
extern const std::vector<sim::Fault> kHostileSoakFaults;
extern const std::vector<sim::Fault> kSoakFaults;  // both

}  // namespace measure
