// Downloads into a unit that misbehaves as a hostile one would: answers sent
// twice into a unit that loses what arrives while it programs, writes
// confirmed but not stored, a record stored wrong, fake answers, and a
// doubled read answer that arrives during another read of the same bytes.
// No answer proves which request it belongs to, so success may rest only on
// what was read back: the download never claims it over a wrong flash, and
// when it fails it names the step that really failed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "protocol/download_thread.h"
#include "protocol/flow.h"
#include "protocol/verify_image.h"
#include "support/download_run.h"
#include "support/process_globals.h"
#include "support/sim_link.h"
#include "support/temp_image.h"

namespace {

constexpr uint32_t kStart = 0x08004000;
constexpr uint32_t kInfo = 0x08003000;
constexpr uint32_t kImageBytes = 1024;
constexpr uint32_t kPieces = kImageBytes / 64;
// Frames the unit takes: the enter, the probe's reads, the erase, then one a piece.
constexpr uint32_t kFirstPieceFrame = kFramesBeforePieces + 1;
constexpr uint32_t kLastPieceFrame = kFirstPieceFrame + kPieces - 1;
// Reads of the image back: 126, 125, 124, 123 and 122 bytes come first.
constexpr uint32_t kFirstReadFrame = kLastPieceFrame + 1;

struct Timeline {
  const char* name;
  std::function<void(sim::UnitConfig*)> arm;
  bool equalBytes;         // an image of one repeated byte, where a stale read looks right
  bool skipReadBack;       // --no-verify
  bool mustFail;           // the fault always reaches the flash or the record
  const char* failedStep;  // when it fails; nullptr: any
};

void PrintTo(const Timeline& t, std::ostream* os) { *os << t.name; }

void DoubleAt(sim::UnitConfig* c, std::vector<uint32_t> frames, uint32_t gapMs) {
  c->faults[sim::Fault::kDoubleAnswer] = sim::Trigger::AtFrames(std::move(frames));
  c->faults.doubleGapMs = gapMs;
}

// The answer to the piece before the last comes twice: the copy confirms
// the last piece, whose own refusal then meets the record's request.
void RefuseTheLastPieceAfterADouble(sim::UnitConfig* c) {
  DoubleAt(c, {kLastPieceFrame - 1}, 1);
  c->faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
  c->faults.failWriteAddr = kStart + kImageBytes - 4;
}

void StoreTheRecordWrong(sim::UnitConfig* c) {
  c->faults[sim::Fault::kBadStore] = sim::Trigger::Always();
  c->faults.badStoreAddr = kInfo + 4;
}

const Timeline kTimelines[] = {
    {"DoubledAnswerIntoAUnitDeafWhileItWrites",
     [](sim::UnitConfig* c) {
       DoubleAt(c, {kFirstPieceFrame + 4}, 1);
       c->faults[sim::Fault::kDeafWhileBusy] = sim::Trigger::Always();
       c->timing.writeMs = 3;
     },
     false, false, false, "piece"},
    {"DoubledAnswerThenALostRequest",
     [](sim::UnitConfig* c) {
       DoubleAt(c, {kFirstPieceFrame + 4}, 1);
       c->faults[sim::Fault::kDropRequest] = sim::Trigger::AtFrames({kFirstPieceFrame + 9});
     },
     false, false, false, nullptr},
    {"DoubledAnswerThenTheRecordRefused",
     [](sim::UnitConfig* c) {
       DoubleAt(c, {kLastPieceFrame}, 1);
       c->faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
       c->faults.failWriteAddr = kInfo;
     },
     false, false, true, "record"},
    {"DoubledAnswerThenTheLastPieceRefused",
     RefuseTheLastPieceAfterADouble,
     false, false, true, "piece"},
    {"DoubledAnswerThenTheLastPieceRefusedWithoutReadBack",
     RefuseTheLastPieceAfterADouble,
     false, true, true, "piece"},
    {"WriteConfirmedButNotStored",
     [](sim::UnitConfig* c) {
       c->faults[sim::Fault::kLoseStore] = sim::Trigger::Always();
       c->faults.loseStoreAddr = kStart + 300;
     },
     false, false, true, "piece"},
    {"RecordStoredWrong",
     StoreTheRecordWrong,
     false, false, true, "record"},
    {"RecordStoredWrongWithoutReadBack",
     StoreTheRecordWrong,
     false, true, true, "record"},
    {"FakeAnswerConfirmsARefusedPiece",
     [](sim::UnitConfig* c) {
       c->faults[sim::Fault::kFakeAnswer] = sim::Trigger::AtFrames({kFirstPieceFrame + 5});
       c->faults[sim::Fault::kFailWrite] = sim::Trigger::AtFrames({kFirstPieceFrame + 5});
       c->faults.failWriteAddr = kStart + 5 * 64;
     },
     false, false, true, "piece"},
    // The third read's answer comes again while the fifth read, over the
    // hole, waits for its own lost request: over equal bytes it would fit.
    {"DoubledReadAnswerMeetsAReadOverEqualBytes",
     [](sim::UnitConfig* c) {
       c->faults[sim::Fault::kLoseStore] = sim::Trigger::Always();
       c->faults.loseStoreAddr = kStart + 600;
       DoubleAt(c, {kFirstReadFrame + 2}, 20);
       c->faults[sim::Fault::kDropRequest] = sim::Trigger::AtFrames({kFirstReadFrame + 4});
     },
     true, false, true, "piece"},
};

class HostileUnit : public ProcessGlobalsTest, public ::testing::WithParamInterface<std::tuple<TestLink, Timeline>> {};

TEST_P(HostileUnit, ClaimsSuccessOnlyForWhatWasReadBack) {
  const TestLink kind = std::get<0>(GetParam());
  const Timeline& t = std::get<1>(GetParam());
  TempImage image(t.equalBytes ? Bytes(kImageBytes, 0x3C) : ImagePattern(kImageBytes));
  sim::UnitConfig config;
  t.arm(&config);
  SimLink link(config);
  DownloadFindings found;
  const std::string status = RunDownload(&link, kind, image, &found, !t.skipReadBack);
  const bool complete = status == kTextDownloadComplete;
  if (!t.skipReadBack || complete) ExpectNoFalseSuccess(link.unit(), image, status);
  if (t.mustFail) EXPECT_FALSE(complete) << "the fault reached the flash, yet: " << status;
  if (!complete && t.failedStep != nullptr) {
    EXPECT_STREQ(StepText(found.failedStep), t.failedStep) << status << ": " << found.detail;
  }
  if (complete) {
    EXPECT_TRUE(found.imageReadBack || t.skipReadBack);
    EXPECT_TRUE(found.recordReadBack);
  }
}

INSTANTIATE_TEST_SUITE_P(Timelines, HostileUnit,
                         ::testing::Combine(::testing::Values(TestLink::kTcp, TestLink::kSerial),
                                            ::testing::ValuesIn(kTimelines)),
                         LinkAndCaseName<Timeline>);

}  // namespace
