// What the download's rounds must never do, whatever the unit or the
// operator does between two frames: activate an image after the operator
// stopped, write a record over an image that a misdirected write damaged,
// erase a different unit that took the first one's name, or erase a unit
// whose bootloader cannot read back what it is given. Each timeline runs on
// both links, and the unit's own flash is the judge.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "cli/json.h"
#include "support/cli_run.h"
#include "support/download_run.h"
#include "state/globals.h"
#include "support/temp_image.h"
#include "support/wait_until.h"

namespace {

constexpr uint32_t kStart = 0x08004000;
constexpr uint32_t kInfo = 0x08003000;
constexpr uint8_t kEnter = 0x30, kErase = 0x31, kWrite = 0x32, kWriteBytes = 0x33, kExit = 0x35, kRead = 0x36;

// A frame the unit took, from its trace line "frame 7: 32 00 40 00 08 ...".
struct Taken {
  uint32_t number = 0;
  uint8_t code = 0;      // without the sequence bit
  uint32_t address = 0;  // of an erase, write or read
};

bool ParseTaken(const std::string& line, Taken* out) {
  unsigned number = 0;
  int used = 0;
  if (std::sscanf(line.c_str(), "frame %u: %n", &number, &used) != 1 || used == 0) return false;
  std::vector<unsigned> bytes;
  unsigned b = 0;
  int n = 0;
  for (const char* p = line.c_str() + used; std::sscanf(p, "%x%n", &b, &n) == 1; p += n) bytes.push_back(b);
  if (bytes.empty()) return false;
  out->number = number;
  out->code = static_cast<uint8_t>(bytes[0] & 0x7F);
  out->address = 0;
  for (size_t i = 0; i < 4 && i + 1 < bytes.size(); ++i) out->address |= uint32_t{bytes[i + 1]} << (8 * i);
  return true;
}

// Every frame the unit takes goes to see (on the unit's own thread).
void Watch(sim::Unit& unit, std::function<void(const Taken&)> see) {
  unit.SetTrace([see](const std::string& line) {
    Taken t;
    if (ParseTaken(line, &t)) see(t);
  });
}

bool IsRecordWrite(const Taken& t) { return (t.code == kWrite || t.code == kWriteBytes) && t.address == kInfo; }

// The number of the first frame that writes the record in a clean download
// of the image on the link: faults that must hit it are armed by number.
uint32_t FirstRecordWrite(TestLink kind, const TempImage& image, const sim::UnitConfig& base,
                          const char* verify = "--verify") {
  SimLink link(base);
  std::atomic<uint32_t> frame{0};
  Watch(link.unit(), [&frame](const Taken& t) {
    if (IsRecordWrite(t) && frame.load() == 0) frame.store(t.number);
  });
  EXPECT_TRUE(link.Start(kind).ok);
  link.CloseToolLink();
  std::vector<std::string> args = CliLinkArgs(kind, link);
  args.insert(args.end(), {"--json", verify, "download", image.path()});
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.code, 0) << r.err;
  ResetProcessGlobals();
  return frame.load();
}

// ---------------------------------------------------------------------------
// An abort holds until the end.

// The steps a round's frames belong to, as the unit sees them.
enum class Step { kHandshake, kProbe, kErase, kPiece, kReadBack, kRecordState, kRecordWrite, kRecordReadBack, kExit };

// Sorts the frames of a download into rounds and steps: a round begins
// with the bootloader's enter; reads before the round's erase are the
// probe (round 1) or the check of the unit (later rounds).
class StepTracker {
 public:
  Step Classify(const Taken& t) {
    switch (t.code) {
      case kEnter:
        ++m_round;
        m_erased = m_wroteRecord = false;
        return Step::kHandshake;
      case kErase:
        m_erased = true;
        return Step::kErase;
      case kExit:
        return Step::kExit;
      case kRead:
        if (t.address == kInfo) return m_wroteRecord ? Step::kRecordReadBack : m_erased ? Step::kRecordState
                                                                                         : Step::kProbe;
        return m_erased ? Step::kReadBack : Step::kProbe;
      default:
        if (IsRecordWrite(t)) {
          m_wroteRecord = true;
          return Step::kRecordWrite;
        }
        return Step::kPiece;
    }
  }
  int Round() const { return m_round; }

 private:
  int m_round = 0;
  bool m_erased = false;
  bool m_wroteRecord = false;
};

struct AbortCase {
  std::string name;
  int round;           // 1 to 3
  Step step;
  int nth;             // the step's nth frame in that round
  const char* failedStep;  // as the summary names it: an abort during the record's read-back is seen before the exit
  const char* holds;       // what the line on what the unit holds begins with
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

// 47 pieces over three pages. Round 1 fails at a piece on page 1 (the
// unit restarts into its application after frame 25) and round 2 at one on
// page 2 (frame 50), when the case needs those rounds to fail.
constexpr uint32_t kImageBytes = 3000;
constexpr uint32_t kRoundOneFails = 25;
constexpr uint32_t kRoundTwoFails = 50;

// What the unit is said to hold after each step's abort.
constexpr const char* kPart = "the unit holds part of the new image, not read back";
constexpr const char* kUnproven = "the unit holds the new image, not read back, and no record";
constexpr const char* kNoRecord = "the unit holds the new image, read back right, and no record";
constexpr const char* kRecordUnread = "the unit holds the new image, read back right, and a record that was not read back";
constexpr const char* kNoExit = "the unit holds the new image and its record, both read back right, but was not told";

// Every step of round 1, then of rounds 2 and 3, which begin with the check
// of the unit instead of the probe and read the record's state.
std::vector<AbortCase> AbortCases() {
  std::vector<AbortCase> cases = {
      {"Round1Handshake", 1, Step::kHandshake, 1, "handshake", "nothing was erased"},
      {"Round1Probe", 1, Step::kProbe, 1, "probe", "nothing was erased"},
      {"Round1Erase", 1, Step::kErase, 1, "erase", "the unit is erased from 0x08004000 and holds no record"},
  };
  const AbortCase later[] = {
      {"Handshake", 0, Step::kHandshake, 1, "handshake", kPart},
      {"UnitCheck", 0, Step::kProbe, 1, "unit", kPart},
      {"Erase", 0, Step::kErase, 1, "erase", nullptr},
      {"RecordState", 0, Step::kRecordState, 1, "record", kNoRecord},
  };
  const AbortCase every[] = {
      {"Piece", 0, Step::kPiece, 5, "piece", kPart},
      {"ReadBack", 0, Step::kReadBack, 3, "read-back", kUnproven},
      {"RecordWrite", 0, Step::kRecordWrite, 1, "record", kRecordUnread},
      {"RecordReadBack", 0, Step::kRecordReadBack, 1, "exit", kNoExit},
  };
  // Each later round erases from the page where the one before it failed.
  const char* const erasedFrom[] = {"", "", "the unit is erased from 0x08004400", "the unit is erased from 0x08004800"};
  for (int round = 1; round <= 3; ++round) {
    const std::string head = "Round" + std::to_string(round);
    if (round > 1) {
      for (AbortCase c : later) {
        c.name = head + c.name;
        c.round = round;
        if (c.holds == nullptr) c.holds = erasedFrom[round];
        cases.push_back(c);
      }
    }
    for (AbortCase c : every) {
      c.name = head + c.name;
      c.round = round;
      cases.push_back(c);
    }
  }
  return cases;
}

class AbortHolds : public ProcessGlobalsTest,
                   public ::testing::WithParamInterface<std::tuple<TestLink, AbortCase>> {};

TEST_P(AbortHolds, NoRecordAndNoExitAfterCtrlC) {
  const TestLink kind = std::get<0>(GetParam());
  const AbortCase& c = std::get<1>(GetParam());
  sim::UnitConfig config;
  std::vector<uint32_t> failures;
  if (c.round >= 2) failures.push_back(kRoundOneFails);
  if (c.round >= 3) failures.push_back(kRoundTwoFails);
  config.faults[sim::Fault::kResetToApp] = sim::Trigger::AtFrames(failures);
  SimLink link(config);
  TempImage image(kImageBytes);

  // Ctrl-C reaches the tool's main thread while the unit takes the frame.
  const pthread_t main = pthread_self();
  StepTracker steps;
  int seen = 0;
  std::atomic<bool> aborted{false};
  std::atomic<int> afterAbort{0};  // record writes and exits that came after it
  Watch(link.unit(), [&](const Taken& t) {
    const Step step = steps.Classify(t);
    if (aborted.load()) {
      if (step == Step::kRecordWrite || step == Step::kExit) ++afterAbort;
      return;
    }
    if (steps.Round() == c.round && step == c.step && ++seen == c.nth) {
      aborted.store(true);
      pthread_kill(main, SIGINT);
      // The unit answers only once the tool has taken the signal in.
      testsupport::WaitUntil([] { return g_bRunning.load() == 0; }, 2000);
    }
  });
  ASSERT_TRUE(link.Start(kind).ok);
  link.CloseToolLink();
  std::vector<std::string> args = CliLinkArgs(kind, link);
  args.insert(args.end(), {"--json", "--rounds", "3", "download", image.path()});
  const CliResult r = RunCli(args);

  ASSERT_TRUE(aborted.load()) << "the download never reached the step: " << r.err;
  EXPECT_EQ(afterAbort.load(), 0) << "a record or an exit went out after the abort";
  EXPECT_EQ(link.unit().GetCounters().framesByCode[kExit], 0u);
  EXPECT_EQ(r.code, 130) << r.err;
  const Bytes record = link.unit().ReadFlash(kInfo, 8);
  if (c.step == Step::kRecordWrite || c.step == Step::kRecordReadBack) {
    // Written before the abort: it may stand, but only over the whole image.
    EXPECT_TRUE(record == Bytes(8, 0xFF) || link.unit().ReadFlash(kStart, kImageBytes) == image.bytes());
  } else {
    EXPECT_EQ(record, Bytes(8, 0xFF)) << "no record is written after an abort";
  }

  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  EXPECT_EQ(v.at("outcome"), "已终止...");
  EXPECT_EQ(v.at("failed_step"), c.failedStep);
  const Json& rounds = v.at("rounds");
  ASSERT_EQ(rounds.size(), static_cast<size_t>(c.round)) << rounds.dump();
  EXPECT_EQ(rounds.back().at("ended"), "aborted");
  // An erase counts from the moment it was sent.
  const bool eraseSent = c.step != Step::kHandshake && c.step != Step::kProbe;
  EXPECT_EQ(rounds.back().at("pages_erased").get<int64_t>() > 0, eraseSent) << rounds.back().dump();
  // Only a comparison that ran to its end says equal or not.
  const Json& equal = v.at("read_back").at("image_equal");
  if (c.step == Step::kRecordWrite || c.step == Step::kRecordReadBack || c.step == Step::kRecordState) {
    EXPECT_EQ(equal, true);
  } else {
    EXPECT_TRUE(equal.is_null()) << equal.dump();
  }
  // What the unit holds, in words, on standard error and in the summary.
  const std::string holds = v.at("unit_holds").get<std::string>();
  EXPECT_NE(r.err.find("lorvane-iap: " + holds + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(holds.rfind(c.holds, 0), 0u) << holds;
  if (c.round == 1 && c.step == Step::kErase) {
    EXPECT_EQ(holds, "the unit is erased from 0x08004000 and holds no record: it stays in its bootloader; "
                     "download again");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, AbortHolds,
                         ::testing::Combine(::testing::Values(TestLink::kTcp, TestLink::kSerial),
                                            ::testing::ValuesIn(AbortCases())),
                         LinkAndCaseName<AbortCase>);

// ---------------------------------------------------------------------------
// Other units, misdirected writes, bootloaders that cannot read.

class RoundGuards : public ProcessGlobalsTest, public ::testing::WithParamInterface<TestLink> {
 protected:
  CliResult Download(SimLink& link, const TempImage& image, const char* rounds = "3",
                     const char* verify = "--verify") {
    EXPECT_TRUE(link.Start(GetParam()).ok);
    link.CloseToolLink();
    std::vector<std::string> args = CliLinkArgs(GetParam(), link);
    args.insert(args.end(), {"--json", verify, "--rounds", rounds, "download", image.path()});
    return RunCli(args);
  }
};

// Two flipped bits in the record request's address and its check byte: the
// record lands inside the image, the unit answers OK, and the record reads
// back erased. The image must be read again before any record, also when
// the read-back was skipped on a clean link.
TEST_P(RoundGuards, ARecordWrittenElsewhereTaintsTheReadBack) {
  TempImage image(16 * 1024);
  for (const char* option : {"--verify", "--no-verify"}) {
    SCOPED_TRACE(option);
    ResetProcessGlobals();
    const uint32_t recordFrame = FirstRecordWrite(GetParam(), image, sim::UnitConfig(), option);
    ASSERT_GT(recordFrame, 0u);
    sim::UnitConfig config;
    config.faults[sim::Fault::kWriteElsewhere] = sim::Trigger::AtFrames({recordFrame});
    config.faults.elsewhereAddr = kStart + 0x3000;
    SimLink link(config);
    const CliResult r = Download(link, image, "3", option);
    ASSERT_EQ(link.unit().GetCounters().Applied(sim::Fault::kWriteElsewhere), 1u);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(link.unit().ReadFlash(kStart, 16 * 1024), image.bytes()) << "a record over a damaged image: " << r.err;
    EXPECT_EQ(link.unit().ReadFlash(kInfo, 8), RecordFor(16 * 1024));
  }
}

// The unit vanishes mid-image and another one, running its own
// application, answers behind the same device name or TCP port.
TEST_P(RoundGuards, AnotherUnitBehindTheSameNameIsNeitherErasedNorWritten) {
  sim::UnitConfig config;
  config.faults[sim::Fault::kOtherUnit] = sim::Trigger::AtFrames({30});
  config.faults.otherImageBytes = 2048;
  SimLink link(config);
  std::atomic<uint32_t> swappedAt{0};
  std::atomic<int> changesAfter{0};
  Watch(link.unit(), [&](const Taken& t) {
    if (t.number == 30) swappedAt.store(30);
    if (swappedAt.load() != 0 && t.number > 30 && (t.code == kErase || t.code == kWrite || t.code == kWriteBytes)) {
      ++changesAfter;
    }
  });
  TempImage image(kImageBytes);
  const CliResult r = Download(link, image);
  ASSERT_EQ(link.unit().GetCounters().Applied(sim::Fault::kOtherUnit), 1u);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(changesAfter.load(), 0) << "the other unit was erased or written";
  Bytes other(2048);
  for (uint32_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(i * 29 + 11);
  EXPECT_EQ(link.unit().ReadFlash(kStart, 2048), other);
  EXPECT_EQ(link.unit().ReadFlash(kInfo, 8), RecordFor(2048));
  const std::string name = GetParam() == TestLink::kTcp ? "127.0.0.1:" + std::to_string(link.TcpPort())
                                                        : link.DevicePath();
  const std::string reason = "the unit behind " + name + " is not the one this download began on";
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  EXPECT_NE(v.at("detail").get<std::string>().find(reason), std::string::npos) << v.at("detail");
  EXPECT_EQ(v.at("failed_step"), "unit");
}

// A unit that was erased by this download and lost its link is still the
// same unit when it comes back: the check must not refuse it.
TEST_P(RoundGuards, TheSameUnitAfterAReopenGoesOn) {
  sim::UnitConfig config;
  config.faults[sim::Fault::kResetToApp] = sim::Trigger::AtFrames({kRoundOneFails});
  SimLink link(config);
  TempImage image(kImageBytes);
  const CliResult r = Download(link, image);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(link.unit().ReadFlash(kStart, kImageBytes), image.bytes());
  EXPECT_EQ(link.unit().ReadFlash(kInfo, 8), RecordFor(kImageBytes));
}

struct ProbeCase {
  const char* name;
  sim::Fault fault;
};

class ProbeFirst : public RoundGuards {};

// A bootloader that cannot read, or reads in another shape, is refused
// before anything is erased: its old application stays.
TEST_P(ProbeFirst, ABootloaderThatCannotReadIsNeverErased) {
  const ProbeCase kProbeCases[] = {{"NoReadCommand", sim::Fault::kNoRead},
                                   {"ReadsWithAStatusByte", sim::Fault::kReadWithStatus}};
  for (const ProbeCase& c : kProbeCases) {
    SCOPED_TRACE(c.name);
    ResetProcessGlobals();
    sim::UnitConfig config;
    config.faults[c.fault] = sim::Trigger::Always();
    SimLink link(config);
    const Bytes old = ImagePattern(1500);
    link.unit().PokeFlash(kStart, old);
    link.unit().PokeFlash(kInfo, RecordFor(1500));
    TempImage image(kImageBytes);
    const CliResult r = Download(link, image);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(link.unit().GetCounters().framesByCode[kErase], 0u);
    EXPECT_EQ(link.unit().GetCounters().framesByCode[kWrite], 0u);
    EXPECT_EQ(link.unit().ReadFlash(kStart, 1500), old);
    EXPECT_EQ(link.unit().ReadFlash(kInfo, 8), RecordFor(1500));
    const Json v = ParseJsonText(r.out);
    ASSERT_TRUE(v.is_object()) << r.out;
    EXPECT_EQ(v.at("outcome"), "this unit's bootloader does not answer reads: nothing was erased");
    EXPECT_EQ(v.at("failed_step"), "probe");
    EXPECT_EQ(v.at("rounds").size(), 1u) << "refused, not tried again";
  }
}

// Power fails while the record is written, on a unit whose record has a
// page of its own: the record reads neither right nor erased, and erasing
// the image's pages does not clear it. Its own page is erased instead.
TEST_P(RoundGuards, ARecordTornByAPowerLossIsWrittenAgainOnItsOwnPage) {
  sim::UnitConfig base;
  base.faults.recordOwnPage = true;
  TempImage image(kImageBytes);
  const uint32_t recordFrame = FirstRecordWrite(GetParam(), image, base);
  ASSERT_GT(recordFrame, 0u);
  sim::UnitConfig config = base;
  config.faults[sim::Fault::kBadStore] = sim::Trigger::AtFrames({recordFrame});
  config.faults.badStoreAddr = kInfo + 4;
  config.faults[sim::Fault::kDropAnswer] = sim::Trigger::AtFrames({recordFrame});
  config.faults[sim::Fault::kResetToApp] = sim::Trigger::AtFrames({recordFrame});
  SimLink link(config);
  const CliResult r = Download(link, image);
  ASSERT_EQ(link.unit().GetCounters().Applied(sim::Fault::kBadStore), 1u);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(link.unit().ReadFlash(kStart, kImageBytes), image.bytes());
  EXPECT_EQ(link.unit().ReadFlash(kInfo, 8), RecordFor(kImageBytes));
}

INSTANTIATE_TEST_SUITE_P(Links, RoundGuards, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const ::testing::TestParamInfo<TestLink>& info) { return TestLinkName(info.param); });
INSTANTIATE_TEST_SUITE_P(Links, ProbeFirst, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const ::testing::TestParamInfo<TestLink>& info) { return TestLinkName(info.param); });

}  // namespace
