#include "bench/soak_tricks.h"

#include <vector>

#include "bench/exchange.h"

namespace measure {

namespace {
// A programming time short of the serial link's 50 ms write limit, so the
// only harm is what the unit does not hear meanwhile.
constexpr uint32_t kMinWriteMs = 3;
constexpr uint32_t kMaxWriteMs = 8;
// A stale read is to hide the lost piece, so the first read, the only one
// answered rightly, must not reach it: the image spans a few pieces.
constexpr uint32_t kStaleImageMin = 4 * kPieceBytes;

uint32_t PieceFrame(uint32_t piece) { return kFramesBeforePieces + 1 + piece; }

uint32_t DrawWriteMs(std::mt19937_64& dice) {
  return kMinWriteMs + static_cast<uint32_t>(dice() % (kMaxWriteMs - kMinWriteMs + 1));
}

std::vector<sim::Fault> TrickFaults(Trick trick) {
  using sim::Fault;
  switch (trick) {
    case Trick::kDoubleIntoDeafBusy: return {Fault::kDoubleAnswer, Fault::kDeafWhileBusy};
    case Trick::kDoubleThenLostRequest: return {Fault::kDoubleAnswer, Fault::kDropRequest};
    case Trick::kDoubleThenRefusedRecord:
    case Trick::kDoubleThenRefusedLastPiece: return {Fault::kDoubleAnswer, Fault::kFailWrite};
    case Trick::kWriteNotStored: return {Fault::kLoseStore};
    case Trick::kRecordStoredWrong: return {Fault::kBadStore};
    case Trick::kStaleReadOverEqualBytes: return {Fault::kLoseStore, Fault::kStaleRead};
    case Trick::kNone: break;
  }
  return {};
}
}  // namespace

void ArmSome(std::mt19937_64& dice, const std::vector<sim::Fault>& faults, sim::FaultPlan* plan) {
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  for (sim::Fault f : faults) {
    if (chance(dice) >= kArmChance) continue;
    (*plan)[f] = sim::Trigger::WithProbability(kRates[dice() % 3]);
  }
}

void DrawTricks(std::mt19937_64& dice, SoakCase* c) {
  sim::FaultPlan& plan = c->unit.faults;
  ArmSome(dice, kHostileSoakFaults, &plan);
  plan.doubleGapMs = 1 + static_cast<uint32_t>(dice() % 20);
  plan.readShift = 1 + static_cast<uint32_t>(dice() % (2 * kPieceBytes));
  plan.loseStoreAddr = kImageStart + static_cast<uint32_t>(dice() % c->imageSize);
  // As with a refused write: a few percent of the frames would rarely meet
  // the one write over the address.
  if (plan[sim::Fault::kLoseStore].Armed()) plan[sim::Fault::kLoseStore] = sim::Trigger::WithProbability(0.5);
  if (plan[sim::Fault::kDeafWhileBusy].Armed()) c->unit.timing.writeMs = DrawWriteMs(dice);
}

void PlanTrick(uint32_t n, std::mt19937_64& dice, SoakCase* c) {
  c->trick = static_cast<Trick>(1 + (n / 2) % kTrickCount);
  if (c->trick == Trick::kStaleReadOverEqualBytes && c->imageSize < kStaleImageMin) c->imageSize += kStaleImageMin;
  const uint32_t pieces = (c->imageSize + kPieceBytes - 1) / kPieceBytes;
  const uint32_t piece = static_cast<uint32_t>(dice() % pieces);
  const uint32_t lastPiece = pieces - 1;
  sim::FaultPlan& plan = c->unit.faults;
  using sim::Fault;
  using sim::Trigger;
  switch (c->trick) {
    case Trick::kDoubleIntoDeafBusy:
      plan[Fault::kDoubleAnswer] = Trigger::AtFrames({PieceFrame(piece)});
      plan[Fault::kDeafWhileBusy] = Trigger::Always();
      c->unit.timing.writeMs = DrawWriteMs(dice);
      break;
    case Trick::kDoubleThenLostRequest:
      plan[Fault::kDoubleAnswer] = Trigger::AtFrames({PieceFrame(piece)});
      plan[Fault::kDropRequest] = Trigger::AtFrames({PieceFrame(piece) + 5});
      break;
    case Trick::kDoubleThenRefusedRecord:
      plan[Fault::kDoubleAnswer] = Trigger::AtFrames({PieceFrame(lastPiece)});
      plan[Fault::kFailWrite] = Trigger::Always();
      plan.failWriteAddr = kInfoRecord;
      break;
    case Trick::kDoubleThenRefusedLastPiece:
      // With one piece the answer before it is the erase's.
      plan[Fault::kDoubleAnswer] = Trigger::AtFrames({PieceFrame(lastPiece) - 1});
      plan[Fault::kFailWrite] = Trigger::Always();
      plan.failWriteAddr = kImageStart + lastPiece * kPieceBytes;
      break;
    case Trick::kWriteNotStored:
      plan[Fault::kLoseStore] = Trigger::Always();
      plan.loseStoreAddr = kImageStart + static_cast<uint32_t>(dice() % c->imageSize);
      break;
    case Trick::kRecordStoredWrong:
      plan[Fault::kBadStore] = Trigger::Always();
      plan.badStoreAddr = kInfoRecord + static_cast<uint32_t>(dice() % sim::kInfoSize);
      break;
    case Trick::kStaleReadOverEqualBytes:
      // Every read after the first answers the first's bytes, which equal
      // the image's wherever it is read: the lost piece never shows.
      c->equalBytes = true;
      plan[Fault::kLoseStore] = Trigger::Always();
      plan.loseStoreAddr = kImageStart + lastPiece * kPieceBytes;
      plan[Fault::kStaleRead] = Trigger::Always();
      break;
    case Trick::kNone:
      break;
  }
}

bool TrickHit(const SoakCase& c, const sim::Counters& counters) {
  if (c.trick == Trick::kNone) return false;
  for (sim::Fault f : TrickFaults(c.trick)) {
    if (counters.Applied(f) == 0) return false;
  }
  return true;
}

const char* TrickName(Trick trick) {
  static const char* const kNames[kTrickCount + 1] = {
      "none",
      "a piece's answer twice into a unit deaf while it writes",
      "a piece's answer twice, then the request five frames later lost",
      "the last piece's answer twice, then the record refused",
      "the answer before the last piece twice, then the last piece refused",
      "a write acknowledged but not stored",
      "the record stored wrong",
      "stale reads over an image of equal bytes whose last piece is not stored"};
  return kNames[static_cast<int>(trick)];
}

}  // namespace measure
