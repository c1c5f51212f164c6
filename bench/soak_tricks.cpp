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

// Frames of the read-back a stale read covers: more than any soak image takes.
constexpr uint32_t kStaleReadFrames = 200;

uint32_t PieceFrame(uint32_t piece) { return kFramesBeforePieces + 1 + piece; }

std::vector<uint32_t> Frames(uint32_t first, uint32_t count) {
  std::vector<uint32_t> frames;
  for (uint32_t i = 0; i < count; ++i) frames.push_back(first + i);
  return frames;
}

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
    case Trick::kRecordElsewhere: return {Fault::kWriteElsewhere};
    case Trick::kOtherUnitBehindName: return {Fault::kOtherUnit};
    case Trick::kNoReadCommand: return {};
    case Trick::kReadsWithStatusByte: return {Fault::kReadWithStatus};
    case Trick::kRecordOwnPageStoredWrong: return {Fault::kBadStore};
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
      // The first read of the image back is the one answered rightly: the
      // probe's reads before the erase are not stale.
      c->equalBytes = true;
      plan[Fault::kLoseStore] = Trigger::Always();
      plan.loseStoreAddr = kImageStart + lastPiece * kPieceBytes;
      plan[Fault::kStaleRead] = Trigger::AtFrames(Frames(PieceFrame(lastPiece) + 2, kStaleReadFrames));
      break;
    case Trick::kRecordElsewhere:
      // Only record writes are hit: about every other one lands in the image.
      plan[Fault::kWriteElsewhere] = Trigger::WithProbability(0.5);
      plan.elsewhereAddr = kImageStart + (static_cast<uint32_t>(dice() % c->imageSize) & ~3u);
      break;
    case Trick::kOtherUnitBehindName:
      plan[Fault::kOtherUnit] = Trigger::AtFrames({PieceFrame(piece)});
      plan.otherImageBytes = 1 + static_cast<uint32_t>(dice() % (4 * kPageBytes));
      break;
    case Trick::kNoReadCommand:
      plan[Fault::kNoRead] = Trigger::Always();
      break;
    case Trick::kReadsWithStatusByte:
      plan[Fault::kReadWithStatus] = Trigger::Always();
      break;
    case Trick::kRecordOwnPageStoredWrong:
      plan.recordOwnPage = true;
      plan[Fault::kBadStore] = Trigger::WithProbability(0.5);
      plan.badStoreAddr = kInfoRecord + static_cast<uint32_t>(dice() % sim::kInfoSize);
      break;
    case Trick::kNone:
      break;
  }
}

bool TrickHit(const SoakCase& c, const sim::Counters& counters) {
  if (c.trick == Trick::kNone) return false;
  // A read with no answer leaves no count: the reads that reached the unit tell.
  if (c.trick == Trick::kNoReadCommand) return counters.framesByCode[sim::kCmdRead] > 0;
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
      "stale reads over an image of equal bytes whose last piece is not stored",
      "the record's write now and then stored inside the image, answered OK",
      "another unit, with its own application, behind the same name after the first vanished mid-image",
      "a bootloader without the read command",
      "read answers with a status byte ahead of the data",
      "the record now and then stored wrong, on a unit whose record has a page of its own"};
  return kNames[static_cast<int>(trick)];
}

}  // namespace measure
