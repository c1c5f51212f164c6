#include "bench/soak_plan.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "bench/exchange.h"
#include "bench/soak_recovery.h"
#include "bench/soak_tricks.h"

namespace measure {

const std::vector<sim::Fault> kClassicSoakFaults = {
    sim::Fault::kDropRequest, sim::Fault::kDropAnswer, sim::Fault::kCorruptAnswer, sim::Fault::kGarbageBefore,
    sim::Fault::kSplitAnswer, sim::Fault::kLateAnswer, sim::Fault::kCloseLink,     sim::Fault::kResetToApp,
    sim::Fault::kFailWrite,   sim::Fault::kLineDelay};
const std::vector<sim::Fault> kHostileSoakFaults = {
    sim::Fault::kDoubleAnswer, sim::Fault::kDeafWhileBusy, sim::Fault::kLoseStore,
    sim::Fault::kReadElsewhere, sim::Fault::kStaleRead,    sim::Fault::kFakeAnswer};
const std::vector<sim::Fault> kSoakFaults = [] {
  std::vector<sim::Fault> all = kClassicSoakFaults;
  all.insert(all.end(), kHostileSoakFaults.begin(), kHostileSoakFaults.end());
  return all;
}();

namespace {
// Small images keep a download short; sizes around the piece and page
// boundaries are where padding and page counts go wrong.
constexpr uint32_t kMaxSoakImage = 3 * 1024;
constexpr uint32_t kMinSoakImage = 10;
constexpr uint32_t kLateMs[] = {30, 120, 250, 700, 1500};  // inside and beyond the tool's limits
// Every download whose number is a multiple of this is a worst timeline.
constexpr uint32_t kCombinationEvery = 3;
// In a hostile soak, every download whose number is one more than a
// multiple of this is a trick's worst timeline (never a combination's, and
// on both links in turn).
constexpr uint32_t kTrickEvery = 9;
// Every download whose number is this much more than a multiple of
// kTrickEvery is a recoverable timeline, in either set (a classic soak
// draws faults instead of the one that needs a hostile unit).
constexpr uint32_t kRecoveryAt = 5;
// Every download whose number is this much more than a multiple of
// kSlowEraseEvery is a slow large erase (on both links in turn), and every
// one kWrongBaudAt more than a multiple of kWrongBaudEvery a serial unit at
// a wrong baud rate: neither is ever a worst timeline, trick or recovery.
constexpr uint32_t kSlowEraseEvery = 27;
constexpr uint32_t kSlowEraseAt = 7;
constexpr uint32_t kWrongBaudEvery = 36;
constexpr uint32_t kWrongBaudAt = 35;
// Every drawn download whose number is this much more than a multiple of
// kTrickEvery finds the unit holding the image, part of it or another one.
constexpr uint32_t kHeldAt = 4;
// A write's limit for one attempt on each link; the settle after a repeated
// attempt lasts as long again.
constexpr uint32_t kWriteLimitSerialMs = 50;
constexpr uint32_t kWriteLimitTcpMs = 200;

uint32_t DrawSize(std::mt19937_64& dice) {
  switch (dice() % 4) {
    case 0: return 64 * static_cast<uint32_t>(1 + dice() % (kMaxSoakImage / 64));
    case 1: return kPageBytes * static_cast<uint32_t>(1 + dice() % 2) + static_cast<uint32_t>(dice() % 9) - 4;
    // At least a vector table and the reset handler's first byte: the tool
    // refuses anything shorter as no firmware.
    default: return std::max<uint32_t>(kMinSoakImage, 1 + static_cast<uint32_t>(dice() % kMaxSoakImage));
  }
}

void DrawFaults(std::mt19937_64& dice, uint32_t imageSize, sim::FaultPlan* plan) {
  ArmSome(dice, kClassicSoakFaults, plan);
  plan->lateMs = kLateMs[dice() % 5];
  plan->splitGapMs = 1 + static_cast<uint32_t>(dice() % 60);
  plan->garbageBytes = 1 + static_cast<uint32_t>(dice() % 8);
  plan->failWriteAddr = kImageStart + static_cast<uint32_t>(dice() % imageSize);
  // A refusal that fires on a few percent of the frames would rarely meet
  // the one write that covers its address.
  if ((*plan)[sim::Fault::kFailWrite].Armed()) (*plan)[sim::Fault::kFailWrite] = sim::Trigger::WithProbability(0.5);
}
}  // namespace

// The n-th worst timeline of a link: every follow-up, lateness and delay
// comes once in each run of twelve, every place in each run of thirty-six.
void PlanCombination(uint32_t n, SoakCase* c) {
  Combination& k = c->combination;
  k.armed = true;
  k.then = static_cast<Combination::Then>(n % 3);
  k.late = (n / 3) % 2 == 0 ? Combination::Late::kBusyUnit : Combination::Late::kSlowLine;
  k.pastSettle = (n / 6) % 2 == 1;
  k.where = static_cast<Combination::Where>((n / 12) % 3);
  if (k.then == Combination::Then::kLostRecord) k.where = Combination::Where::kLastPiece;
  const uint32_t pieces = (c->imageSize + kPieceBytes - 1) / kPieceBytes;
  uint32_t piece = 0;  // 0-based
  if (k.where == Combination::Where::kMiddlePiece) piece = pieces / 2;
  if (k.where == Combination::Where::kLastPiece) piece = pieces - 1;
  const uint32_t frame = kFramesBeforePieces + 1 + piece;
  const uint32_t limit = c->serial ? kWriteLimitSerialMs : kWriteLimitTcpMs;
  const uint32_t delay = (k.pastSettle ? 2 * limit : limit) + limit / 4;
  sim::FaultPlan& plan = c->unit.faults;
  if (k.late == Combination::Late::kBusyUnit) {
    plan[sim::Fault::kLateAnswer] = sim::Trigger::AtFrames({frame, frame + 1});
    plan.lateMs = delay;
  } else {
    plan[sim::Fault::kLineDelay] = sim::Trigger::AtFrames({frame, frame + 1});
    plan.lineDelayMs = delay;
  }
  // The piece went out twice, so the request after it is frame + 2: the
  // next piece, or the record after the last one.
  const uint32_t next = frame + 2;
  if (k.then == Combination::Then::kRefusedWrite) {
    plan[sim::Fault::kFailWrite] = sim::Trigger::AtFrames({next});
    plan.failWriteAddr = piece + 1 < pieces ? kImageStart + (piece + 1) * kPieceBytes : kInfoRecord;
  } else {
    plan[sim::Fault::kDropRequest] = sim::Trigger::AtFrames({next});
  }
}

// Past three erase attempts of 1000 ms for the whole image at either speed
// (150 and 75 pages), short of the largest image, to keep the soak brisk.
void PlanSlowErase(std::mt19937_64& dice, SoakCase* c) {
  c->slowErase = true;
  const bool slowest = dice() % 2 == 0;
  c->unit.timing.eraseMsPerPage = slowest ? 40 : 20;
  const uint32_t fromKiB = slowest ? 100 : 170;
  c->imageSize = (fromKiB + static_cast<uint32_t>(dice() % 30)) * kPageBytes + static_cast<uint32_t>(dice() % kPageBytes);
}

SoakCase PlanCase(uint64_t seed, uint32_t index, FaultSet set) {
  std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), index};
  std::mt19937_64 dice(sequence);
  SoakCase c;
  c.index = index;
  c.serial = index % 2 == 1;
  c.imageSeed = dice();
  c.unit.seed = dice();
  if (index < kFixedCases) {
    c.imageSize = 1000 + 24 * index;
    if (index >= 2) {
      c.unit.faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
      c.unit.faults.failWriteAddr = kImageStart + 2 * kPieceBytes;
    }
    return c;
  }
  c.imageSize = DrawSize(dice);
  if (index % kCombinationEvery == 0) {
    // Every other one of them is on each link (the link follows the number).
    PlanCombination(index / kCombinationEvery / 2, &c);
  } else if (set == FaultSet::kHostile && index % kTrickEvery == 1) {
    PlanTrick(index / kTrickEvery, dice, &c);
  } else if (index % kTrickEvery == kRecoveryAt &&
             (set == FaultSet::kHostile || !NeedsHostileUnit(RecoveryOf(index / kTrickEvery)))) {
    PlanRecovery(index / kTrickEvery, dice, &c);
  } else if (index % kSlowEraseEvery == kSlowEraseAt) {
    PlanSlowErase(dice, &c);
  } else if (index % kWrongBaudEvery == kWrongBaudAt) {
    c.unit.faults.garbleBaud = dice() % 2 == 0 ? 9600 : 38400;
  } else {
    // The hostile draws come after the classic ones, which stay as they were.
    DrawFaults(dice, c.imageSize, &c.unit.faults);
    if (set == FaultSet::kHostile) DrawTricks(dice, &c);
    // By the number, not drawn: every draw stays what it was, and a
    // classic soak plans the same as a hostile one. Each kind comes on
    // both links in every run of ten.
    if (index % kTrickEvery == kHeldAt) c.held = static_cast<Held>(1 + (index / kTrickEvery) % kHeldCount);
  }
  return c;
}

const char* HeldName(Held held) {
  static const char* const kNames[] = {"nothing",
                                       "the image and its record",
                                       "the image but for its last page",
                                       "the image without a record",
                                       "the image with another record",
                                       "another image"};
  return kNames[static_cast<int>(held)];
}

std::vector<uint8_t> HeldRecord(const SoakCase& c, uint32_t imageSize) {
  if (c.held == Held::kNothing) return {};
  if (c.held == Held::kImageNoRecord) return std::vector<uint8_t>(sim::kInfoSize, sim::kErasedByte);
  const uint32_t size = c.held == Held::kImageOtherRecord ? imageSize + 1 : imageSize;
  std::vector<uint8_t> record;
  for (uint32_t v : {kImageStart, size}) {
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return record;
}

std::vector<uint8_t> HeldFlash(const SoakCase& c, const std::vector<uint8_t>& image) {
  std::vector<uint8_t> flash = image;
  switch (c.held) {
    case Held::kNothing:
      return {};
    case Held::kAllButLastPage:
      flash.back() ^= 0x01;
      break;
    case Held::kOtherImage:
      flash = MakeImage(static_cast<uint32_t>(image.size()), c.imageSeed + 1);
      break;
    default:
      break;
  }
  return flash;
}

bool CombinationHit(const SoakCase& c, const sim::Counters& counters) {
  if (!c.combination.armed) return false;
  const sim::Fault late = c.combination.late == Combination::Late::kBusyUnit ? sim::Fault::kLateAnswer
                                                                               : sim::Fault::kLineDelay;
  const sim::Fault then =
      c.combination.then == Combination::Then::kRefusedWrite ? sim::Fault::kFailWrite : sim::Fault::kDropRequest;
  return counters.Applied(late) >= 2 && counters.Applied(then) >= 1;
}

std::string SoakCase::Describe() const {
  char head[96];
  std::snprintf(head, sizeof head, "%u: %s, %u bytes", index, serial ? "serial" : "TCP", imageSize);
  std::string text = head;
  if (combination.armed) {
    static const char* const kLate[] = {"busy unit", "slow line"};
    static const char* const kThen[] = {"lost request", "refused write", "lost record frame"};
    static const char* const kWhere[] = {"first", "middle", "last"};
    char item[160];
    std::snprintf(item, sizeof item, ", worst timeline: two late answers (%s, %s) at the %s piece, then a %s",
                  kLate[static_cast<int>(combination.late)],
                  combination.pastSettle ? "past limit + settle" : "just past the limit",
                  kWhere[static_cast<int>(combination.where)], kThen[static_cast<int>(combination.then)]);
    text += item;
  }
  if (trick != Trick::kNone) text += std::string(", hostile timeline: ") + TrickName(trick);
  if (recovery != Recovery::kNone) text += std::string(", recoverable timeline: ") + RecoveryName(recovery);
  if (equalBytes) text += ", an image of one repeated byte";
  if (held != Held::kNothing) text += std::string(", the unit holds ") + HeldName(held);
  bool any = combination.armed || trick != Trick::kNone || recovery != Recovery::kNone;
  if (unit.timing.writeMs > 0) text += ", " + std::to_string(unit.timing.writeMs) + " ms a write";
  if (slowErase) text += ", a slow large erase of " + std::to_string(unit.timing.eraseMsPerPage) + " ms a page";
  if (lateSessionMs > 0) text += ", its session freed " + std::to_string(lateSessionMs) + " ms after a close";
  if (WrongBaud()) text += ", answers sent at " + std::to_string(unit.faults.garbleBaud) + " baud";
  any = any || slowErase || WrongBaud();
  for (int i = 0; i < sim::kFaultCount; ++i) {
    const sim::Fault f = static_cast<sim::Fault>(i);
    const sim::Trigger& t = unit.faults[f];
    if (!t.Armed()) continue;
    any = true;
    char item[96];
    if (t.frames.empty()) {
      std::snprintf(item, sizeof item, ", %s %g%%", sim::FaultName(f), t.probability * 100.0);
    } else if (t.frames.size() > 2) {
      std::snprintf(item, sizeof item, ", %s at frames %u to %u", sim::FaultName(f), t.frames.front(), t.frames.back());
    } else {
      std::snprintf(item, sizeof item, ", %s at frame%s %u%s", sim::FaultName(f), t.frames.size() > 1 ? "s" : "",
                    t.frames[0], t.frames.size() > 1 ? " and the next" : "");
    }
    text += item;
    if (f == sim::Fault::kLateAnswer || f == sim::Fault::kLineDelay) {
      std::snprintf(item, sizeof item, " (%u ms)", f == sim::Fault::kLateAnswer ? unit.faults.lateMs
                                                                               : unit.faults.lineDelayMs);
      text += item;
    }
    if (f == sim::Fault::kFailWrite || f == sim::Fault::kLoseStore || f == sim::Fault::kBadStore) {
      const uint32_t at = f == sim::Fault::kFailWrite  ? unit.faults.failWriteAddr
                          : f == sim::Fault::kBadStore ? unit.faults.badStoreAddr
                                                       : unit.faults.loseStoreAddr;
      std::snprintf(item, sizeof item, " (at 0x%08X)", at);
      text += item;
    }
  }
  if (!any) text += ", no faults";
  return text;
}

}  // namespace measure
