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

struct SoakCase {
  uint32_t index = 0;
  Combination combination;
  bool serial = false;     // a pseudo-terminal, else TCP on 127.0.0.1
  uint32_t imageSize = 0;
  uint64_t imageSeed = 0;
  sim::UnitConfig unit;    // its seed and fault plan

  // "17: serial, 1234 bytes, drop-answer 3%, late-answer 8% (700 ms)"
  std::string Describe() const;
};

// The first few downloads of every soak are fixed: a clean one on each link
// (something must complete) and one on each link whose unit refuses a write
// every time (something must fail, and say so). The rest are drawn.
constexpr uint32_t kFixedCases = 4;

SoakCase PlanCase(uint64_t seed, uint32_t index);

// Whether the unit showed every fault of the case's combination.
bool CombinationHit(const SoakCase& c, const sim::Counters& counters);

// The faults the soak draws from. A unit that acknowledges a write and then
// stores a wrong byte is left out: no download without a read-back can see it.
extern const std::vector<sim::Fault> kSoakFaults;

}  // namespace measure
