/*
 * Turns a timeline number into a set of planned faults, and afterwards tells from the unit's
 * counters whether they fired. PlanRecovery settles the kind, link and image size first, then
 * draws the piece to hit and arms triggers at that piece's frames. For kinds whose moment only
 * shows during the run, RecoveryDirector takes over: OnTrace notes what the trace says in a struct
 * guarded by a mutex, and a separate thread acts on copies of it. Its destructor detaches the
 * trace before it stops that thread.
 */
#include "bench/soak_recovery.h"

#include <chrono>
#include <cstdio>

#include "bench/exchange.h"
#include "bench/soak_tricks.h"

namespace measure {

namespace {
// A busy spell well past every attempt the tool makes of a piece.
constexpr uint32_t kBusyMs = 3000;
// A write's limit for one attempt on each link; a late answer just past it.
constexpr uint32_t kWriteLimitSerialMs = 50;
constexpr uint32_t kWriteLimitTcpMs = 200;
// The tool makes three attempts of a piece before it gives up.
constexpr uint32_t kPieceAttempts = 3;
// DrawPiece takes this as the index of the first piece on the second page, which holds while a
// page is a whole number of pieces.
constexpr uint32_t kPiecesAPage = kPageBytes / kPieceBytes;
// How long the director's thread sleeps at most before it looks for the end.
constexpr auto kDirectorPoll = std::chrono::milliseconds(100);

// Piece 0 is frame kFramesBeforePieces + 1. One frame is counted for each earlier piece, so the
// number is right as long as nothing before it was sent twice.
uint32_t PieceFrame(uint32_t piece) { return kFramesBeforePieces + 1 + piece; }

std::vector<uint32_t> Frames(uint32_t first, uint32_t count) {
  std::vector<uint32_t> frames;
  for (uint32_t i = 0; i < count; ++i) frames.push_back(first + i);
  return frames;
}

// The piece a timeline hits: any; mid-image (a later one follows it); or
// on a page after the first, so that the next round's erase is partial.
uint32_t DrawPiece(Recovery r, uint32_t pieces, std::mt19937_64& dice) {
  switch (r) {
    case Recovery::kUnitRestarts:
    case Recovery::kConnectionDropped:
    case Recovery::kLateSession:
      // Leaves out the last piece: of 5 pieces the draw gives 0 to 3. With a single piece the
      // modulus would be zero, so piece 0 is taken without a draw.
      return pieces > 1 ? static_cast<uint32_t>(dice() % (pieces - 1)) : 0;
    case Recovery::kPartialEraseRefused:
      // The modulus is zero for an image of exactly one page, so PlanRecovery has to enlarge such
      // an image before it draws.
      return kPiecesAPage + static_cast<uint32_t>(dice() % (pieces - kPiecesAPage));
    default:
      return static_cast<uint32_t>(dice() % pieces);
  }
}
}  // namespace

// Halving n gives two neighbours the same kind: 0 and 1 give value 1, 2 and 3 give value 2. Adding
// 1 skips value 0, which stands for no timeline.
Recovery RecoveryOf(uint32_t n) { return static_cast<Recovery>(1 + (n / 2) % kRecoveryCount); }

bool NeedsHostileUnit(Recovery recovery) { return recovery == Recovery::kReadBackDifference; }

void PlanRecovery(uint32_t n, std::mt19937_64& dice, SoakCase* c) {
  c->recovery = RecoveryOf(n);
  // Only a TCP unit can close its connection.
  if (c->recovery == Recovery::kConnectionDropped || c->recovery == Recovery::kLateSession) c->serial = false;
  // Must come before the pieces are counted, since the draw below needs at least one piece past
  // the first page.
  if (c->recovery == Recovery::kPartialEraseRefused && c->imageSize <= kPageBytes) c->imageSize += kPageBytes;
  const uint32_t pieces = (c->imageSize + kPieceBytes - 1) / kPieceBytes;
  const uint32_t piece = DrawPiece(c->recovery, pieces, dice);
  const uint32_t frame = PieceFrame(piece);
  sim::FaultPlan& plan = c->unit.faults;
  using sim::Fault;
  using sim::Trigger;
  switch (c->recovery) {
    case Recovery::kPieceLost:
    case Recovery::kPartialEraseRefused:
      // Resends of a piece are taken to be the next frames, so losing every attempt means dropping
      // three frames in a row from the piece's first one.
      plan[Fault::kDropRequest] = Trigger::AtFrames(Frames(frame, kPieceAttempts));
      break;
    case Recovery::kPieceRefused:
      plan[Fault::kFailWrite] = Trigger::AtFrames({frame});
      plan.failWriteAddr = kImageStart + piece * kPieceBytes;
      break;
    case Recovery::kUnitRestarts:
      plan[Fault::kResetToApp] = Trigger::AtFrames({frame});
      break;
    case Recovery::kConnectionDropped:
      plan[Fault::kCloseLink] = Trigger::AtFrames({frame});
      break;
    case Recovery::kLateSession:
      plan[Fault::kCloseLink] = Trigger::AtFrames({frame});
      c->lateSessionMs = dice() % 2 == 0 ? 1200 : 2500;
      break;
    case Recovery::kBusyThreeSeconds:
      plan[Fault::kLateAnswer] = Trigger::AtFrames({frame});
      plan.lateMs = kBusyMs;
      break;
    case Recovery::kTwoLateThenLost: {
      const uint32_t limit = c->serial ? kWriteLimitSerialMs : kWriteLimitTcpMs;
      plan[Fault::kLateAnswer] = Trigger::AtFrames({frame, frame + 1});
      // A quarter past the limit: 50 + 12 = 62 ms on the serial link, 200 + 50 = 250 ms over TCP.
      // The answer misses its own attempt but still arrives during the next one.
      plan.lateMs = limit + limit / 4;
      plan[Fault::kDropRequest] = Trigger::AtFrames({frame + 2});
      break;
    }
    case Recovery::kReadBackDifference: {
      const uint32_t at = piece * kPieceBytes;
      // The last piece may be short, and the wrong byte must lie inside the image. If one byte is
      // left over for the last piece, span is 1 and that byte is the one hit.
      const uint32_t span = c->imageSize - at < kPieceBytes ? c->imageSize - at : kPieceBytes;
      plan[Fault::kBadStore] = Trigger::AtFrames({frame});
      plan.badStoreAddr = kImageStart + at + static_cast<uint32_t>(dice() % span);
      break;
    }
    case Recovery::kRecordRefused:
      // Refused until the director sees the first refusal.
      plan[Fault::kFailWrite] = Trigger::Always();
      plan.failWriteAddr = kInfoRecord;
      break;
    case Recovery::kExitAnswerLost:  // all the director's
    case Recovery::kNone:
      break;
  }
}

bool RecoveryHit(const SoakCase& c, const sim::Counters& counters) {
  using sim::Fault;
  switch (c.recovery) {
    case Recovery::kNone: return false;
    // Fewer drops than attempts would mean that one attempt got through, and the tool never had to
    // give the piece up.
    case Recovery::kPieceLost: return counters.Applied(Fault::kDropRequest) >= kPieceAttempts;
    case Recovery::kPieceRefused:
    case Recovery::kRecordRefused: return counters.Applied(Fault::kFailWrite) >= 1;
    case Recovery::kUnitRestarts: return counters.Applied(Fault::kResetToApp) >= 1;
    case Recovery::kConnectionDropped:
    case Recovery::kLateSession: return counters.Applied(Fault::kCloseLink) >= 1;
    case Recovery::kBusyThreeSeconds: return counters.Applied(Fault::kLateAnswer) >= 1;
    case Recovery::kTwoLateThenLost:
      return counters.Applied(Fault::kLateAnswer) >= 2 && counters.Applied(Fault::kDropRequest) >= 1;
    case Recovery::kReadBackDifference: return counters.Applied(Fault::kBadStore) >= 1;
    case Recovery::kExitAnswerLost: return counters.Applied(Fault::kDropAnswer) >= 1;
    case Recovery::kPartialEraseRefused:
      return counters.Applied(Fault::kDropRequest) >= kPieceAttempts && counters.Applied(Fault::kFailErase) >= 1;
  }
  return false;
}

const char* RecoveryName(Recovery recovery) {
  // Indexed by the enum's value, so the order here must follow the enumerators.
  static const char* const kNames[kRecoveryCount + 1] = {
      "none",
      "every attempt of a piece lost",
      "a piece refused once",
      "the unit restarts mid-image",
      "the unit drops the connection mid-image",
      "the unit busy for 3 s",
      "two late answers, then a lost request",
      "a piece stored with a wrong byte once",
      "the record refused once",
      "the exit's answer lost",
      "a piece on a later page lost, then the partial erase refused",
      "the connection dropped mid-image by a converter that frees its session late"};
  return kNames[static_cast<int>(recovery)];
}

bool RecoveryDirector::Needed(Recovery recovery) {
  // Keep in step with the cases of Act: RunCase creates a director only for the kinds named here.
  return recovery == Recovery::kRecordRefused || recovery == Recovery::kExitAnswerLost ||
         recovery == Recovery::kPartialEraseRefused;
}

RecoveryDirector::RecoveryDirector(sim::Unit& unit, Recovery recovery) : unit_(unit), recovery_(recovery) {
  // Started in the body, once the mutex, the condition and seen_ exist. Until the trace is set the
  // thread sees only zero counts and changes nothing.
  thread_ = std::thread([this] { Run(); });
  unit_.SetTrace([this](const std::string& line) { OnTrace(line); });
}

RecoveryDirector::~RecoveryDirector() {
  // Once this returns, no trace call is running or will come.
  unit_.SetTrace({});
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // The thread may still be inside SetFault at this point, so the unit has to outlive the
  // director.
  thread_.join();
}

void RecoveryDirector::OnTrace(const std::string& line) {
  unsigned frame = 0;
  unsigned code = 0;
  unsigned addr[4] = {};
  // A line of another form converts nothing, and the zeroed variables keep their values. An erase
  // needs only the number and the code, a read all four address bytes too.
  const int got = std::sscanf(line.c_str(), "frame %u: %x %x %x %x %x", &frame, &code, &addr[0], &addr[1],
                              &addr[2], &addr[3]);
  std::lock_guard<std::mutex> lock(mutex_);
  if (got >= 2 && (code & 0x7F) == sim::kCmdErase) ++seen_.erases;
  // Least significant byte first: 00 40 00 08 gives 0x08004000.
  const uint32_t address = addr[0] | addr[1] << 8 | addr[2] << 16 | addr[3] << 24;
  if (got == 6 && (code & 0x7F) == sim::kCmdRead && address == kInfoRecord && seen_.recordReadFrame == 0) {
    seen_.recordReadFrame = frame;
  }
  if (line == std::string("fault: ") + sim::FaultName(sim::Fault::kFailWrite) ||
      line == std::string("fault: ") + sim::FaultName(sim::Fault::kFailErase)) {
    // One count serves both faults; the timeline being run decides in Act which of them it means.
    ++seen_.refusals;
  }
  changed_.notify_all();
}

void RecoveryDirector::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    // A trace line that comes while Act runs notifies nobody, so the timeout is what gets it
    // noticed, at most 100 ms later. Waking without news does no harm, because stepsTaken_ keeps
    // Act from repeating a step.
    changed_.wait_for(lock, kDirectorPoll);
    const Seen seen = seen_;
    // SetFault takes the unit's lock, under which the trace takes ours.
    lock.unlock();
    Act(seen);
    lock.lock();
  }
}

void RecoveryDirector::Act(const Seen& seen) {
  using sim::Fault;
  using sim::Trigger;
  switch (recovery_) {
    case Recovery::kRecordRefused:
      if (stepsTaken_ == 0 && seen.refusals >= 1) {
        unit_.SetFault(Fault::kFailWrite, Trigger::Never());
        stepsTaken_ = 1;
      }
      break;
    case Recovery::kExitAnswerLost:
      // The exit follows the record's read, after the tool's settle.
      if (stepsTaken_ == 0 && seen.recordReadFrame > 0) {
        unit_.SetFault(Fault::kDropAnswer, Trigger::AtFrames({seen.recordReadFrame + 1}));
        stepsTaken_ = 1;
      }
      break;
    case Recovery::kPartialEraseRefused:
      // The counts never go back, so each step also checks stepsTaken_. A call takes one step at
      // most: if an erase and a refusal are both there already, the second step waits for the next
      // pass.
      if (stepsTaken_ == 0 && seen.erases >= 1) {
        unit_.SetFault(Fault::kFailErase, Trigger::Always());
        stepsTaken_ = 1;
      } else if (stepsTaken_ == 1 && seen.refusals >= 1) {
        // Without this the erase would be refused in every later round too, and the tool could not
        // recover.
        unit_.SetFault(Fault::kFailErase, Trigger::Never());
        stepsTaken_ = 2;
      }
      break;
    default:
      break;
  }
}

}  // namespace measure
