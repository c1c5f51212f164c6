// The terminal's progress: the rate and time left of each pass and the live
// line of a wait, as texts; then the built program downloading with its
// standard error on a pseudo-terminal (all of it there, nothing more on
// standard output) and on a pipe (none of it).
#include "cli/terminal_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sim/tcp_server.h"
#include "sim/unit.h"
#include "support/child_process.h"
#include "support/pty_pair.h"
#include "support/temp_image.h"

namespace {

constexpr int kRunLimitMs = 120000;

TEST(TerminalViewText, RateAndTimeLeft) {
  struct Case {
    const char* pass;
    int64_t done;
    int64_t total;
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {"writing", 4096, 16384, 2.0, "writing 2.0 KiB/s, 6 s left"},
      {"reading back", 16384, 16384, 0.5, "reading back 32.0 KiB/s, 0 s left"},
      {"writing", 300, 1000, 1.0, "writing 300 B/s, 3 s left"},  // 2.3 s: never promise less
      {"writing", 0, 1000, 1.0, ""},
      {"writing", 100, 1000, 0.0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RateText(c.pass, c.done, c.total, c.seconds), c.text);
}

TEST(TerminalViewText, WaitLines) {
  EXPECT_EQ(WaitText(DownloadWait::kBootloader, 12), "waiting for the bootloader… 12 s");
  EXPECT_EQ(WaitText(DownloadWait::kErase, 2), "erasing… 2 s");
}

// The new texts, none of which may reach standard output or a pipe.
const char* const kTerminalOnly[] = {"waiting for the bootloader…", "erasing…", " s left", "\r"};

class TerminalViewProgram : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(StandardError, TerminalViewProgram, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Terminal" : "Pipe"); });

// The tool downloading `bytes` into a unit of the given timing over TCP,
// its standard error on a terminal or a pipe: its exit code, its streams
// and what the terminal showed.
struct Shown {
  int code = -1;
  std::string out;
  std::string err;
  std::string screen;
};

Shown DownloadShown(const sim::Timing& timing, uint32_t bytes, bool terminal) {
  Shown shown;
  sim::UnitConfig config;
  config.timing = timing;
  sim::Unit unit(config);
  sim::TcpServer server(unit);
  std::string error;
  EXPECT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
  TempImage image(bytes);
  testsupport::PtyPair pty;
  EXPECT_TRUE(pty.Ok()) << pty.Error();
  ChildProcess tool;
  if (terminal) tool.ErrorTo(pty.Slave());
  if (!tool.Start(LORVANE_IAP_PROGRAM,
                  {"--host", "127.0.0.1", "--tcp-port", std::to_string(server.Port()), "download", image.path()})) {
    ADD_FAILURE() << "the tool did not start";
    return shown;
  }
  // The terminal is read while the tool runs: a full one would stop it.
  std::atomic<bool> ended{false};
  std::thread reader([&] {
    while (!ended.load()) {
      const std::vector<uint8_t> got = pty.Drain(50, 200);
      shown.screen.append(got.begin(), got.end());
    }
  });
  shown.code = tool.Wait(kRunLimitMs);
  ended.store(true);
  reader.join();
  const std::vector<uint8_t> rest = pty.Drain(50, 500);
  shown.screen.append(rest.begin(), rest.end());
  server.Stop();
  shown.out = tool.Out();
  shown.err = tool.Err();
  return shown;
}

// An erase in ranges moves the bar before the first piece: that is the
// erase's, with its seconds, never a rate of writing.
TEST(TerminalViewProgramErase, ARangedEraseShowsItsBarAsErasing) {
  // 41 pages at 40 ms: ranges of 16, 16 and 9, 1.6 s in all.
  const Shown shown = DownloadShown(sim::Timing{40, 0}, 40 * 1024, true);
  const std::string& screen = shown.screen;
  ASSERT_EQ(shown.code, 0) << shown.out << screen;
  const size_t erasing = screen.rfind("%  erasing… ");
  ASSERT_NE(erasing, std::string::npos) << screen;
  EXPECT_NE(screen.find(" 39%  erasing… "), std::string::npos) << screen;
  const size_t writing = screen.find("writing ");
  ASSERT_NE(writing, std::string::npos) << screen;
  EXPECT_LT(erasing, writing) << "no rate of writing during the erase:\n" << screen;
}

TEST_P(TerminalViewProgram, ShowsRatesAndWaitsOnlyOnATerminal) {
  const bool terminal = GetParam();
  // 9 pages at 300 ms: an erase of 2.7 s in one request.
  const Shown shown = DownloadShown(sim::Timing{300, 5}, 8192, terminal);
  const std::string& screen = shown.screen;
  ASSERT_EQ(shown.code, 0) << shown.out << shown.err << screen;

  for (const char* text : kTerminalOnly) {
    EXPECT_EQ(shown.out.find(text), std::string::npos) << text << " on standard output";
    EXPECT_EQ(shown.err.find(text), std::string::npos) << text << " on a pipe";
  }
  if (!terminal) {
    EXPECT_TRUE(screen.empty()) << screen;
    return;
  }
  const char* const texts[] = {"waiting for the bootloader… 0 s", "erasing… 1 s", "erasing… 2 s", "writing ",
                               "reading back ", "KiB/s, ", " s left", "100%"};
  for (const char* text : texts) EXPECT_NE(screen.find(text), std::string::npos) << text << " in:\n" << screen;
}

}  // namespace
