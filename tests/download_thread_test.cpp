// The download worker and its start/stop control, against the simulated
// unit over TCP on 127.0.0.1 and over a pseudo-terminal.
#include "protocol/download_thread.h"
#include "protocol/flow.h"
#include "protocol/verify_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/download_control.h"
#include "app/image_choice.h"
#include "app/link_control.h"
#include "app/single_commands.h"
#include "state/globals.h"
#include "support/process_globals.h"
#include "support/raw_unit.h"
#include "support/recording_view.h"
#include "support/sim_link.h"
#include "support/temp_image.h"

namespace {

constexpr DWORD kStart = 0x08004000;
constexpr DWORD kRecordAt = 0x08003000;  // where the bootloader reads the image's record
// Two minutes, as an upper bound on waiting for the worker; a worker that hangs fails the wait's
// check.
constexpr DWORD kWorkerLimitMs = 120000;

// What the window's file choice does for a ".bin" file.
void ChooseImage(const TempImage& file, int32_t size) { SelectImage(file.path(), size); }

// Runs one whole download: starts the worker, waits for its end and checks that g_bRunning is back
// at 0. The link must be open and the image chosen before the call. A failed ASSERT here returns
// only from this helper, so the calling test still goes on to its own checks.
void RunWorker(RecordingView* view) {
  ASSERT_EQ(StartDownloadWorker(view), WorkerStart::kStarted);
  ASSERT_TRUE(WaitForWorker(kWorkerLimitMs));
  EXPECT_EQ(g_bRunning.load(), 0) << "the worker clears the flag when it ends";
}

// The eight bytes expected at kRecordAt: start address, then image size, each with its low byte
// first. InfoRecord(0x08004000, 100) gives 00 40 00 08 64 00 00 00. The shifts spell the order
// out, so the expectation does not depend on the host's byte order.
Bytes InfoRecord(uint32_t a, uint32_t b) {
  return {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a >> 16),
          static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8),
          static_cast<uint8_t>(b >> 16), static_cast<uint8_t>(b >> 24)};
}

// Addresses of the write requests the unit took, from its trace.
class WriteLog {
 public:
  // The callback is stored before the trace is set, so the first traced line already finds it.
  // Tests attach before link.Start, so no frame goes by unlogged.
  void Attach(sim::Unit& unit, std::function<void(uint32_t)> onWrite = nullptr) {
    m_onWrite = std::move(onWrite);
    unit.SetTrace([this](const std::string& line) { Take(line); });
  }
  // Returns a copy made under the lock, so a caller can loop over it while the trace may still be
  // adding addresses.
  std::vector<uint32_t> Addresses() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_addresses;
  }

 private:
  void Take(const std::string& line) {
    unsigned frame = 0, command = 0, a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    // All six fields must parse: the frame number, the command and four address bytes. Lines of
    // another form, or with fewer bytes, are passed over.
    if (std::sscanf(line.c_str(), "frame %u: %x %x %x %x %x", &frame, &command, &a0, &a1, &a2, &a3) != 6) return;
    // The top bit of the command byte is masked off, so a write request counts whether or not that
    // bit is set.
    if ((command & 0x7F) != kCmdWrite) return;
    // The address travels low byte first: 40 40 00 08 becomes 0x08004040, which is kStart + 64.
    const uint32_t address = a0 | a1 << 8 | a2 << 16 | a3 << 24;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_addresses.push_back(address);
    }
    // Called after the lock is released, so a callback may itself call Addresses() without
    // deadlock, and it finds this address already in the list.
    if (m_onWrite) m_onWrite(address);
  }

  mutable std::mutex m_mutex;
  std::vector<uint32_t> m_addresses;
  std::function<void(uint32_t)> m_onWrite;
};

// Every TEST_P of this fixture runs once over TCP and once over the serial link; GetParam() tells
// which.
class DownloadTest : public ProcessGlobalsTest, public ::testing::WithParamInterface<TestLink> {};

INSTANTIATE_TEST_SUITE_P(Links, DownloadTest, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const auto& info) { return TestLinkName(info.param); });

TEST_P(DownloadTest, ImagesLandInFlashExactly) {
  struct Case {
    size_t size;
    // The exact bar positions expected; an empty list means only that the last one must be 100.
    std::vector<int32_t> positions;
  };
  // Percentages are rounded down. For 70 bytes the first piece gives 64 * 100 / 70 = 91 and the
  // second 100, then the read-back starts again at 0. For 128 bytes the 98 in the read-back stands
  // for 126 bytes read. The sizes cover a short last piece, a padded one, exactly one piece,
  // exactly two, and many.
  const Case cases[] = {
      // The bar runs once through the write and once more through the read-back.
      {100, {64, 100, 0, 100}}, {70, {91, 100, 0, 100}}, {64, {100, 0, 100}}, {128, {50, 100, 0, 98, 100}}, {5000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("image of " + std::to_string(c.size) + " bytes");
    // The fixture's SetUp runs once per test, not once per case, so each turn of the loop has to
    // clear what the last download left in the globals.
    ResetProcessGlobals();
    SimLink link;
    ASSERT_TRUE(link.Start(GetParam()).ok);
    TempImage file(c.size);
    const Bytes& image = file.bytes();
    ChooseImage(file, static_cast<int32_t>(c.size));
    RecordingView view;
    RunWorker(&view);

    EXPECT_EQ(view.Statuses(), (std::vector<std::string>{kTextWriteFinished, kTextVerifying, kTextVerifyFinished,
                                                         kTextDownloadComplete}));
    // Rounds up to a multiple of four: 70 becomes 72, so bytes 70 and 71 must be zero. Four bytes
    // more are read to show that flash after the padding is still erased.
    const size_t padded = (c.size + 3) & ~size_t{3};
    const Bytes flash = link.unit().ReadFlash(kStart, static_cast<uint32_t>(padded + 4));
    ASSERT_EQ(flash.size(), padded + 4);
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + static_cast<long>(c.size)), image);
    EXPECT_EQ(Bytes(flash.begin() + static_cast<long>(c.size), flash.begin() + static_cast<long>(padded)),
              Bytes(padded - c.size, 0x00))
        << "the last piece is padded with zero bytes";
    EXPECT_EQ(Bytes(flash.end() - 4, flash.end()), Bytes(4, 0xFF)) << "nothing written past the image";
    // The record holds the image's true size, not the padded one: 70, not 72.
    EXPECT_EQ(link.unit().ReadFlash(kRecordAt, 8), InfoRecord(kStart, static_cast<uint32_t>(c.size)));

    const sim::Counters counters = link.unit().GetCounters();
    // Pieces are 64 bytes, rounded up: 70 bytes make (70 + 63) / 64 = 2 pieces, and with the
    // record 3 writes. An exact count also shows that no piece was repeated.
    EXPECT_EQ(counters.framesByCode[kCmdWrite], (c.size + 63) / 64 + 1) << "pieces, then the record";
    EXPECT_EQ(counters.framesByCode[kCmdExitIap], 1u);
    EXPECT_EQ(link.unit().GetMode(), sim::Mode::kApplication);
    const std::vector<int32_t> positions = view.Positions();
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), 100);
    if (!c.positions.empty()) {
      EXPECT_EQ(positions, c.positions);
    }
    EXPECT_EQ(view.PercentTexts().back(), " 100");
    link.CloseToolLink();
  }
}

TEST_P(DownloadTest, AnEraseThatIsRefusedEndsTheDownload) {
  SimLink link;
  ASSERT_TRUE(link.Start(GetParam()).ok);
  TempImage file(100);
  ChooseImage(file, 100);
  // The worker takes its start address from theFlow, so changing it after the choice and before
  // the start is enough to send the erase to the refused pages.
  theFlow.m_nStartAddr = 0x08000000;  // the bootloader's own pages: the unit refuses to erase them
  RecordingView view;
  RunWorker(&view);
  EXPECT_EQ(view.Statuses(), std::vector<std::string>{kTextEraseError});
  EXPECT_EQ(link.unit().GetCounters().framesByCode[kCmdWrite], 0u);
}

// 150 bytes make pieces of 64, 64 and 22, and the second is refused each time. Two write frames in
// all mean that a refusal is final and not tried again. Neither record nor exit follows, so the
// record's place stays at FF and the unit stays in its bootloader.
TEST_P(DownloadTest, AFailedPieceStopsBeforeTheRecordAndTheExit) {
  sim::UnitConfig config;
  config.faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
  config.faults.failWriteAddr = kStart + 64;
  SimLink link(config);
  ASSERT_TRUE(link.Start(GetParam()).ok);
  TempImage file(150);
  ChooseImage(file, 150);
  RecordingView view;
  RunWorker(&view);
  EXPECT_EQ(view.Statuses(), std::vector<std::string>{kTextWriteError});
  const sim::Counters counters = link.unit().GetCounters();
  EXPECT_EQ(counters.framesByCode[kCmdWrite], 2u);
  EXPECT_EQ(counters.framesByCode[kCmdExitIap], 0u);
  EXPECT_EQ(link.unit().ReadFlash(kRecordAt, 8), Bytes(8, 0xFF));
  EXPECT_EQ(link.unit().GetMode(), sim::Mode::kBootloader);
  EXPECT_EQ(g_pFile, nullptr) << "the image stream is closed";
}

TEST_P(DownloadTest, AnAbortDuringAPieceLetsThatPieceFinish) {
  SimLink link;
  WriteLog log;
  // Clears the flag as the unit takes the second piece's request, while the worker still awaits
  // the answer. That piece completes (128 of 300 bytes, 42 percent) and the third, at kStart +
  // 128, is never sent.
  log.Attach(link.unit(), [](uint32_t address) {
    if (address == kStart + 64) g_bRunning.store(0);
  });
  ASSERT_TRUE(link.Start(GetParam()).ok);
  TempImage file(300);
  ChooseImage(file, 300);
  RecordingView view;
  RunWorker(&view);
  EXPECT_TRUE(view.Statuses().empty()) << "an abort shows no text of the worker's";
  EXPECT_EQ(view.Positions(), (std::vector<int32_t>{21, 42})) << "the piece under way still counts";
  EXPECT_EQ(log.Addresses(), (std::vector<uint32_t>{kStart, kStart + 64}));
  EXPECT_EQ(link.unit().GetCounters().framesByCode[kCmdExitIap], 0u);
}

TEST_P(DownloadTest, LostAnswersAreRecoveredByTheAttempts) {
  sim::UnitConfig config;
  // Frame 1 is the handshake, 2 the erase, 3 on the pieces.
  config.faults[sim::Fault::kDropAnswer] = sim::Trigger::AtFrames({2, 4, 7});
  SimLink link(config);
  ASSERT_TRUE(link.Start(GetParam()).ok);
  TempImage file(300);
  const Bytes& image = file.bytes();
  ChooseImage(file, 300);
  RecordingView view;
  RunWorker(&view);
  EXPECT_EQ(view.LastStatus(), kTextDownloadComplete);
  EXPECT_EQ(link.unit().ReadFlash(kStart, 300), image);
  // Three answers are dropped and three repeats expected, so each loss costs exactly one more
  // attempt.
  EXPECT_EQ(link.unit().GetCounters().repeats, 3u);
}

// The answer to the second piece comes after the time limit; the unit then
// refuses the third. The late answer must not pass for the third piece's.
TEST_P(DownloadTest, ALateAnswerDoesNotHideTheNextPiecesRefusal) {
  sim::UnitConfig config;
  config.faults[sim::Fault::kLateAnswer] = sim::Trigger::AtFrames({4});
  // The limits differ by link, so the delay is taken from the one in use: 60 ms past it on TCP, 30
  // ms on serial. The answer then arrives when its own attempt has already timed out.
  config.faults.lateMs = GetParam() == TestLink::kTcp ? kWriteTcpLimitMs + 60 : kWriteSerialLimitMs + 30;
  config.faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
  config.faults.failWriteAddr = kStart + 128;
  SimLink link(config);
  WriteLog log;
  log.Attach(link.unit());
  ASSERT_TRUE(link.Start(GetParam()).ok);
  TempImage file(320);
  const Bytes& image = file.bytes();
  ChooseImage(file, 320);
  RecordingView view;
  RunWorker(&view);
  EXPECT_EQ(view.Statuses(), std::vector<std::string>{kTextWriteError});
  // An upper bound, not an exact list, because the piece whose answer came late may appear more
  // than once.
  for (uint32_t address : log.Addresses()) EXPECT_LE(address, kStart + 128) << "a piece after the refused one was sent";
  EXPECT_EQ(link.unit().ReadFlash(kStart, 128), Bytes(image.begin(), image.begin() + 128));
}

// An empty image would leave the unit erased, with a record of no
// application: refused before anything is sent.
TEST_P(DownloadTest, AnEmptyImageIsRefusedBeforeAnythingIsSent) {
  SimLink link;
  ASSERT_TRUE(link.Start(GetParam()).ok);
  // Puts a record in place first, so that an untouched unit can be told from an erased one.
  link.unit().PokeFlash(kRecordAt, InfoRecord(kStart, 100));
  TempImage file(0);
  ChooseImage(file, 0);
  RecordingView view;
  RunWorker(&view);
  EXPECT_EQ(view.Statuses(), (std::vector<std::string>{kTextImageEmpty}));
  EXPECT_EQ(link.unit().GetCounters().framesHandled, 0u);
  EXPECT_EQ(link.unit().ReadFlash(kRecordAt, 8), InfoRecord(kStart, 100)) << "the old record stays";
}

TEST_P(DownloadTest, ImagesThatCannotBeSentAreRefusedWithAText) {
  struct Case {
    const char* name;
    size_t size;
    bool removeFile;
    const char* text;
    uint32_t erases;
    size_t chosenSize;  // the size the window saw when the file was chosen
    uint32_t writes;
  };
  // In the last two rows the file's real size differs from chosenSize, which stands for a change
  // on disk after the choice. Every row expects no erase and no write, so whatever the unit held
  // before is kept.
  const Case cases[] = {
      {"one page too many for the erase count", kMaxImageSize + 1, false, kTextImageTooLarge, 0, kMaxImageSize + 1, 0},
      // The whole image is read before the unit is touched: nothing is erased.
      {"file gone since it was chosen", 100, true, kTextImageUnreadable, 0, 100, 0},
      {"file grew since it was chosen", 200, false, kTextImageChanged, 0, 100, 0},
      {"file shrank since it was chosen", 50, false, kTextImageChanged, 0, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetProcessGlobals();
    SimLink link;
    ASSERT_TRUE(link.Start(GetParam()).ok);
    TempImage file(c.size);
    ChooseImage(file, static_cast<int32_t>(c.chosenSize));
    // Removed only after the choice, so it is the worker that meets the missing file.
    if (c.removeFile) unlink(file.path().c_str());
    RecordingView view;
    RunWorker(&view);
    EXPECT_EQ(view.Statuses(), std::vector<std::string>{c.text});
    const sim::Counters counters = link.unit().GetCounters();
    EXPECT_EQ(counters.framesByCode[kCmdErase], c.erases);
    EXPECT_EQ(counters.framesByCode[kCmdWrite], c.writes);
    EXPECT_EQ(g_pFile, nullptr);
    link.CloseToolLink();
  }
}

// A unit that never answers, on a pseudo-terminal, with a 100-byte image chosen.
class SilentUnitTest : public ProcessGlobalsTest {
 protected:
  // The order matters: the base clears the way first, and the pseudo-terminal must exist before
  // its device path can be opened. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ProcessGlobalsTest::SetUp();
    ASSERT_TRUE(m_unit.StartPty());
    ASSERT_TRUE(OpenToolLink(TestLink::kSerial, 0, m_unit.DevicePath()).ok);
    ChooseImage(m_file, 100);
  }

  RawUnit m_unit;
  TempImage m_file{100};
  RecordingView m_view;
};

// Calls the thread function directly on the test's own thread, without StartDownloadWorker and
// with g_bRunning at 0. It returns 0 without a frame or a status; a null view gives -1 as a DWORD.
TEST_F(SilentUnitTest, AWorkerStartedWithTheFlagClearDoesNothing) {
  EXPECT_EQ(DownloadThread(&m_view), 0u);
  EXPECT_EQ(DownloadThread(nullptr), static_cast<DWORD>(-1));
  EXPECT_TRUE(m_view.Statuses().empty());
  EXPECT_EQ(g_bRunning.load(), 0);
  EXPECT_TRUE(m_unit.Received().empty());
}

// The give-up after 31 handshakes:
// TheDownloadGivesUpAfterThirtyOneHandshakesThenCheckTheLink in
// cli_reasons_test.cpp, which runs it once for the window's worker and the
// tool at the same time.

// While an aborted worker finishes its command, nothing else may use
// theFlow or the link: a second start, the link buttons, single commands.
TEST_F(SilentUnitTest, AnAbortedWorkerHoldsTheLinkUntilItEnds) {
  ASSERT_EQ(StartDownloadWorker(&m_view), WorkerStart::kStarted);
  // Waits for the first frame so that the abort falls inside a command. The unit never answers, so
  // the worker stays in that command after the flag is cleared, and the checks below run while it
  // still holds the link.
  ASSERT_TRUE(m_unit.WaitFrames(1, 5000)) << "the worker is in its handshake";
  g_bRunning.store(0);

  EXPECT_TRUE(IsWorkerActive());
  EXPECT_EQ(StartDownloadWorker(&m_view), WorkerStart::kBusy);
  EXPECT_STREQ(CloseSerialLink().text, kTextWorkerBusy);
  EXPECT_STREQ(ConnectNet("127.0.0.1", 1).text, kTextWorkerBusy);
  EXPECT_STREQ(RunExitIap(), kTextWorkerBusy);
  // Still open: the refused close above had no effect on the link.
  EXPECT_EQ(theApp.m_bComOpen.load(), 1);

  EXPECT_TRUE(WaitForWorker(kWorkerLimitMs));
  EXPECT_FALSE(IsWorkerActive());
  EXPECT_TRUE(m_view.Statuses().empty());
  EXPECT_EQ(StartDownloadWorker(&m_view), WorkerStart::kStarted) << "free again once the first has ended";
  // The second worker is stopped before the test ends, since it uses m_view and the link to
  // m_unit, which go with the fixture.
  EXPECT_TRUE(StopDownloadWorker(kWorkerLimitMs));
}

TEST(DownloadPercentTest, StaysWithinTheBar) {
  struct Case {
    int32_t sent, total, percent;
  };
  // Division rounds down (1 of 3 is 33), a total of 0 counts as done instead of being divided by,
  // and more sent than the total is held at 100.
  const Case cases[] = {{64, 100, 64}, {70, 70, 100}, {1, 3, 33}, {0, 0, 100}, {200, 100, 100}, {261119, 261119, 100}};
  for (const Case& c : cases) EXPECT_EQ(DownloadPercent(c.sent, c.total), c.percent) << c.sent << "/" << c.total;
}

}  // namespace
