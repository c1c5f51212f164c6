// lorvane-iap run in-process against the simulated unit: what it prints and
// how it exits.
#include "cli/iap_cli.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/globals.h"
#include "support/cli_run.h"
#include "support/loopback.h"
#include "support/process_globals.h"
#include "support/sim_link.h"
#include "support/temp_image.h"

namespace {

constexpr uint32_t kStart = 0x08004000;

class CliTest : public ProcessGlobalsTest {};

TEST_F(CliTest, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
  TempImage other(10, ".img");
  TempImage huge(kMaxImageSize + 1);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{}, "either --host"},
      {{"--host", "127.0.0.1", "--port", "COM1", "enter"}, "either --host"},
      {{"--host", "127.0.0.1"}, "no command"},
      {{"--host", "127.0.0.1", "flash"}, "unknown command"},
      {{"--host", "127.0.0.1", "read", "08004000"}, "read ADDR COUNT"},
      {{"--host", "127.0.0.1", "read", "0x0800G000", "4"}, "ADDR must be hexadecimal"},
      {{"--host", "127.0.0.1", "read", "08004000", "127"}, "COUNT must be"},
      {{"--host", "127.0.0.1", "write", "08004000", std::string(250, 'A')}, "at most 124 bytes"},
      {{"--host", "127.0.0.1", "--tcp-port", "70000", "enter"}, "--tcp-port needs"},
      {{"--host", "127.0.0.1", "--baud", "57600", "enter"}, "--baud goes with --port"},
      {{"--port", "COM1", "--baud", "14400", "enter"}, "--baud must be"},
      {{"--port", "COM51", "enter"}, "--port takes COM1 to COM50"},
      {{"--host", "127.0.0.1", "--verbose", "x", "enter"}, "unknown option"},
      {{"--host", "127.0.0.1", "download", other.path()}, "must be a raw image whose name ends in .bin"},
      {{"--host", "127.0.0.1", "download", "/tmp/lorvane-no-such-image.bin"}, "No such file"},
      {{"--host", "127.0.0.1", "download", huge.path()}, "at most 261119"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a.substr(0, 20) + " ";
    SCOPED_TRACE(joined);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(theApp.m_bNetConnected.load(), 0) << "no link is opened for a usage error";
}

TEST_F(CliTest, HelpExitsWithZero) {
  const CliResult r = RunCli({"--help"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_NE(r.out.find("Usage: lorvane-iap --host HOST"), std::string::npos);
}

TEST_F(CliTest, ALinkThatCannotBeOpenedExitsWithThree) {
  const TempImage plain(10);
  const uint16_t refused = loopback::UnusedPort();
  ASSERT_NE(refused, 0);
  struct Case {
    std::vector<std::string> args;
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {{"--host", "127.0.0.1", "--tcp-port", std::to_string(refused), "enter"}, "连接天线失败", "could not connect"},
      {{"--host", "nosuchunit.invalid", "enter"}, "连接天线失败", "unknown host"},
      {{"--port", "/dev/lorvane-no-such-device", "enter"}, "打开串口失败", "does not exist"},
      // Nothing that is no terminal may be blamed on another program.
      {{"--port", "/dev/null", "enter"}, "打开串口失败", "/dev/null is not a serial device"},
      {{"--port", "/tmp", "enter"}, "打开串口失败", "/tmp is not a serial device"},
      {{"--port", plain.path(), "enter"}, "打开串口失败", " is not a serial device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.code, kExitLinkFailed);
    EXPECT_EQ(r.out, Lines({c.text}));
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("in use by another program"), std::string::npos) << r.err;
  }
}

TEST_F(CliTest, DownloadsAt9600BaudIntoAUnitPacedAtThatRate) {
  // Every request is longer on the line at 9600 than the time its answer is
  // awaited: the wait must start once the request has been sent.
  sim::Unit unit;
  sim::PtyServer server(unit);
  std::string error;
  ASSERT_TRUE(server.Start(9600, &error)) << error;
  TempImage image(700);
  const CliResult r = RunCli({"--port", server.DevicePath(), "--baud", "9600", "download", image.path()});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, Lines({"打开串口成功", "下载中...", "Write finished!", "Download Complete!", "串口已关闭"}));
  EXPECT_EQ(unit.ReadFlash(kStart, 700), image.bytes());
}

INSTANTIATE_TEST_SUITE_P(Links, CliLinkTest, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const auto& info) { return TestLinkName(info.param); });

TEST_P(CliLinkTest, ADownloadPrintsTheStatusTextsAndExitsWithZero) {
  SimLink link;
  Serve(link);
  const char* portsBefore = std::getenv("LORVANE_PORTS");
  const std::string mapBefore = portsBefore != nullptr ? portsBefore : "";
  TempImage image(5000);
  std::vector<std::string> args = LinkArgs(link);
  args.insert(args.end(), {"download", image.path()});
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, Lines({Opened(), "下载中...", "Write finished!", "Download Complete!", Closed()}));
  EXPECT_EQ(link.unit().ReadFlash(kStart, 5000), image.bytes());
  const char* portsAfter = std::getenv("LORVANE_PORTS");
  EXPECT_EQ(portsAfter != nullptr ? portsAfter : "", mapBefore) << "the private port map is undone";
  EXPECT_EQ(theApp.m_bComOpen.load() | theApp.m_bNetConnected.load(), 0);
}

TEST_P(CliLinkTest, ARefusedPieceExitsWithOne) {
  sim::UnitConfig config;
  config.faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
  config.faults.failWriteAddr = kStart;
  SimLink link(config);
  Serve(link);
  TempImage image(100);
  std::vector<std::string> args = LinkArgs(link);
  args.insert(args.end(), {"download", image.path()});
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.code, kExitNotConfirmed);
  EXPECT_EQ(r.out, Lines({Opened(), "下载中...", "Write Error!", Closed()}));
}

TEST_P(CliLinkTest, SingleCommandsPrintTheirTexts) {
  SimLink link;
  Serve(link);
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"enter"}, {"进入IAP成功"}},
      {{"write", "08004000", "0A 1B FF"}, {"写flash成功"}},
      {{"read", "0x08004000", "3"}, {"读flash成功", "0A 1B FF "}},
      {{"exit"}, {"退出IAP成功"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    std::vector<std::string> args = LinkArgs(link);
    args.insert(args.end(), c.command.begin(), c.command.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    std::vector<std::string> lines{Opened()};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    lines.push_back(Closed());
    EXPECT_EQ(r.out, Lines(lines));
  }
  // In its application the unit answers nothing but the wake-up.
  std::vector<std::string> args = LinkArgs(link);
  args.push_back("exit");
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.code, kExitNotConfirmed);
  EXPECT_EQ(r.out, Lines({Opened(), "请检查连线", Closed()}));
}

TEST_P(CliLinkTest, CtrlCAbortsTheDownload) {
  SimLink link;
  // Ctrl-C as the second piece goes out.
  link.unit().SetTrace([](const std::string& line) {
    if (line.find(": 32 40 40 00 08") != std::string::npos || line.find(": B2 40 40 00 08") != std::string::npos) {
      raise(SIGINT);
    }
  });
  Serve(link);
  TempImage image(1000);
  std::vector<std::string> args = LinkArgs(link);
  args.insert(args.end(), {"download", image.path()});
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.code, kExitInterrupted);
  EXPECT_EQ(r.out, Lines({Opened(), "下载中...", "已终止...", Closed()}));
  EXPECT_EQ(link.unit().GetCounters().framesByCode[kCmdWrite], 2u) << "the piece under way finishes, no more";
}

}  // namespace
