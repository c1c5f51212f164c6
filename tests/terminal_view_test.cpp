// The terminal's progress: the rate and time left, the live line of a wait
// and the bar fitted to a width, as texts; then the built program
// downloading with its standard error on pseudo-terminals of 40 and 120
// columns (no line wraps, nothing of it on standard output) and on a pipe
// (plain lines, none with -q).
#include "cli/terminal_view.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <atomic>
#include <string>
#include <thread>
#include <chrono>
#include <cstdio>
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

TEST(TerminalViewText, TextColumnsCountWideCharactersTwice) {
  EXPECT_EQ(TextColumns("abc"), 3u);
  EXPECT_EQ(TextColumns("erasing… 2 s"), 12u);
  EXPECT_EQ(TextColumns("下载中..."), 9u);
  EXPECT_EQ(TextColumns("找不到文件 a，请重新选择"), 24u);
}

// The bar's line never takes the last column (a terminal would wrap it and
// scroll a line per update), whatever the width and the rate's text.
TEST(TerminalViewText, BarLineFitsEveryWidth) {
  const std::string rate = "reading back 132.5 KiB/s, 1234 s left";
  for (const int columns : {0, 10, 20, 40, 60, 80, 120, 200}) {
    for (const int32_t pos : {0, 7, 42, 100}) {
      SCOPED_TRACE(std::to_string(columns) + " columns at " + std::to_string(pos) + "%");
      const std::string line = FitBarLine(pos, rate, columns);
      const size_t room = static_cast<size_t>((columns == 0 ? 80 : columns) - 1);
      EXPECT_LE(TextColumns(line), room) << line;
      EXPECT_NE(line.find(std::to_string(pos) + "%"), std::string::npos) << line;
    }
  }
  // Room to spare: the whole bar and the whole rate.
  const std::string wide = FitBarLine(50, rate, 120);
  EXPECT_EQ(wide, "[" + std::string(20, '#') + std::string(20, '.') + "]  50%  " + rate);
  // Little room: the bar gives way first, then the rate's end.
  const std::string narrow = FitBarLine(50, rate, 40);
  EXPECT_EQ(narrow.find('['), std::string::npos) << narrow;
  EXPECT_EQ(narrow.compare(0, 5, " 50% "), 0) << narrow;
}

// The time left is the whole job's: the write's rest and the read-back.
TEST(TerminalViewText, TheTimeLeftCoversEveryPassToCome) {
  struct Case {
    int32_t fromPos, passes, passIndex;
    int64_t bytes;
  };
  const Case cases[] = {
      {0, 2, 0, 2000},   // writing from the start, then reading back
      {40, 2, 0, 1600},  // a later round writing from 40 %, then reading back
      {0, 1, 0, 1000},   // --no-verify: the write alone
      {0, 2, 1, 1000},   // reading back: nothing comes after
      {30, 2, 1, 700},
  };
  for (const Case& c : cases) EXPECT_EQ(JobBytesFrom(c.fromPos, 1000, c.passes, c.passIndex), c.bytes);
}

// What a view wrote to standard error, read back from a file.
std::string Written(FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char chunk[512];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  return text;
}

// A step that blocks the main thread (the connect) gets a live line that
// counts its seconds, cleared when the step's status text comes.
TEST(TerminalViewWait, ATickerCountsTheSecondsOfABlockingStep) {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  ViewSetup setup;
  setup.progress = ProgressStyle::kBar;
  setup.clearToEnd = "\x1b[K";
  {
    TerminalView view(out, err, setup);
    {
      WaitTicker ticker(&view, DownloadWait::kConnect);
      // Past the first whole second, with room for the clock's granularity.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
      while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    view.ShowStatus("连接天线成功");
  }
  const std::string screen = Written(err);
  EXPECT_NE(screen.find("\rconnecting… 0 s\x1b[K"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\rconnecting… 1 s\x1b[K"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("connecting… 0 s"), screen.rfind("connecting… 0 s")) << "each second drawn once: " << screen;
  EXPECT_EQ(screen.substr(screen.size() < 4 ? 0 : screen.size() - 4), "\r\x1b[K") << "the line is cleared";
  EXPECT_EQ(Written(out), "连接天线成功\n");
  std::fclose(out);
  std::fclose(err);
}

// In a log a quick wait says nothing; the English meaning of a Chinese
// text follows it on standard error, an English text has none.
TEST(TerminalViewWait, PlainStyleAndMeanings) {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  ViewSetup setup;
  setup.progress = ProgressStyle::kPlain;
  setup.english = true;
  {
    TerminalView view(out, err, setup);
    view.Tick(DownloadWait::kConnect);
    view.ShowStatus("已终止...");
    view.ShowStatus("Write Error!");
  }
  EXPECT_EQ(Written(err), "lorvane-iap: 已终止...: aborted; download again: the unit stays in its bootloader with no record\n");
  EXPECT_EQ(Written(out), "已终止...\nWrite Error!\n");
  std::fclose(out);
  std::fclose(err);
}

// An erase in ranges moves the bar before the first piece: drawn with the
// erase's seconds, never as a rate of writing; a log hears only the wait's
// own lines of it.
TEST(TerminalViewWait, AnEraseInRangesDrawsItsBarWithTheEraseSeconds) {
  for (ProgressStyle style : {ProgressStyle::kBar, ProgressStyle::kPlain}) {
    SCOPED_TRACE(style == ProgressStyle::kBar ? "bar" : "plain");
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    ViewSetup setup;
    setup.progress = style;
    setup.clearToEnd = "\x1b[K";
    {
      TerminalView view(out, err, setup);
      view.SetImageBytes(40 * 1024, 2);
      view.ShowStatus("下载中...");
      view.Tick(DownloadWait::kErase);
      view.SetProgressPos(0);
      view.SetProgressPos(39);
      view.Tick(DownloadWait::kErase);
      view.SetProgressPos(100);
      // The first piece.
      view.Tick(DownloadWait::kNone);
      view.SetProgressPos(0);
      view.SetProgressPos(50);
      view.SetProgressPos(100);
    }
    const std::string screen = Written(err);
    const size_t writing = screen.find("writing");
    ASSERT_NE(writing, std::string::npos) << screen;
    if (style == ProgressStyle::kBar) {
      EXPECT_NE(screen.find(" 39%  erasing… 0 s"), std::string::npos) << screen;
      const size_t erasing = screen.rfind("100%  erasing… 0 s");
      ASSERT_NE(erasing, std::string::npos) << screen;
      EXPECT_LT(erasing, writing) << screen;
    } else {
      EXPECT_EQ(screen.find("lorvane-iap: writing 39%"), std::string::npos) << screen;
      EXPECT_NE(screen.find("lorvane-iap: writing 0%\n"), std::string::npos) << screen;
    }
    std::fclose(out);
    std::fclose(err);
  }
}

// How standard error is taken by the program: a terminal of a given width,
// a pipe, or a pipe with -q.
struct ErrorStream {
  const char* name;
  int columns;  // 0: a pipe
  bool quiet;
};

class TerminalViewProgram : public ::testing::TestWithParam<ErrorStream> {};
INSTANTIATE_TEST_SUITE_P(StandardError, TerminalViewProgram,
                         ::testing::Values(ErrorStream{"Terminal40", 40, false}, ErrorStream{"Terminal120", 120, false},
                                           ErrorStream{"Pipe", 0, false}, ErrorStream{"QuietPipe", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the progress drew over its own line: each piece of the screen that
// starts at a carriage return, up to the next one or the line's end, with
// the sequence that clears a line's end taken out. (Whole lines, such as
// the diagnoses, are the terminal's to wrap.)
std::vector<std::string> DrawnLines(const std::string& screen) {
  std::vector<std::string> lines;
  std::string line;
  bool drawn = false;
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen.compare(i, 3, "\x1b[K") == 0) {
      i += 2;
    } else if (screen[i] == '\r' || screen[i] == '\n') {
      if (drawn) lines.push_back(line);
      line.clear();
      // A return that clears the line leaves it to whole lines again.
      drawn = screen[i] == '\r' && screen.compare(i + 1, 3, "\x1b[K") != 0;
    } else {
      line += screen[i];
    }
  }
  if (drawn) lines.push_back(line);
  return lines;
}

TEST_P(TerminalViewProgram, ProgressFitsTheTerminalOrComesAsPlainLines) {
  const ErrorStream stream = GetParam();
  const bool terminal = stream.columns > 0;
  sim::UnitConfig config;
  // 41 pages at 55 ms: an erase of 2.3 s in three ranges (16, 16, 9 pages).
  config.timing.eraseMsPerPage = 55;
  config.timing.writeMs = 5;
  sim::Unit unit(config);
  sim::TcpServer server(unit);
  std::string error;
  ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
  TempImage image(40 * 1024);
  testsupport::PtyPair pty;
  ASSERT_TRUE(pty.Ok()) << pty.Error();
  winsize size{};
  size.ws_col = static_cast<unsigned short>(stream.columns);
  size.ws_row = 24;
  ASSERT_EQ(ioctl(pty.Slave(), TIOCSWINSZ, &size), 0);
  ChildProcess tool;
  if (terminal) tool.ErrorTo(pty.Slave());
  std::vector<std::string> args = {"--host", "127.0.0.1", "--tcp-port", std::to_string(server.Port()), "download",
                                   image.path()};
  if (stream.quiet) args.insert(args.begin(), "-q");
  ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, args));
  // The terminal is read while the tool runs: a full one would stop it.
  std::atomic<bool> ended{false};
  std::string screen;
  std::thread reader([&] {
    while (!ended.load()) {
      const std::vector<uint8_t> bytes = pty.Drain(50, 200);
      screen.append(bytes.begin(), bytes.end());
    }
  });
  const int code = tool.Wait(kRunLimitMs);
  ended.store(true);
  reader.join();
  const std::vector<uint8_t> rest = pty.Drain(50, 500);
  screen.append(rest.begin(), rest.end());
  server.Stop();
  ASSERT_EQ(code, 0) << tool.Out() << tool.Err() << screen;

  // Standard output holds the status texts alone, on every stream.
  for (const char* text : {"waiting for the bootloader…", "erasing…", " s left", "\r", "%"}) {
    EXPECT_EQ(tool.Out().find(text), std::string::npos) << text << " on standard output";
  }
  if (!terminal) {
    EXPECT_TRUE(screen.empty()) << screen;
    EXPECT_EQ(tool.Err().find('\r'), std::string::npos) << "a log gets whole lines";
    const char* const lines[] = {"lorvane-iap: writing 0%\n", "lorvane-iap: writing 50%, ", "lorvane-iap: writing 100%, ",
                                 "lorvane-iap: reading back 100%, ", " s left\n"};
    for (const char* line : lines) {
      EXPECT_EQ(tool.Err().find(line) != std::string::npos, !stream.quiet) << line << " in:\n" << tool.Err();
    }
    return;
  }
  const char* const shown[] = {"waiting for the bootloader… 0 s", "erasing… 1 s", "erasing… 2 s", "writing ",
                               "reading back ", "KiB/s, ", " s left", "100%", "\x1b[K"};
  for (const char* text : shown) EXPECT_NE(screen.find(text), std::string::npos) << text << " in:\n" << screen;
  // The ranges' bar is the erase's: no rate of writing before it ends.
  const size_t erasing = screen.rfind("%  erasing… ");
  ASSERT_NE(erasing, std::string::npos) << screen;
  EXPECT_LT(erasing, screen.find("writing ")) << screen;
  const std::vector<std::string> drawn = DrawnLines(screen);
  EXPECT_GT(drawn.size(), 10u) << screen;
  for (const std::string& line : drawn) {
    EXPECT_LE(TextColumns(line), static_cast<size_t>(stream.columns - 1)) << "wraps: " << line;
  }
  // The widest terminal has room for the whole bar.
  if (stream.columns >= 120) EXPECT_NE(screen.find("[########################################] 100%"), std::string::npos);
}

}  // namespace
