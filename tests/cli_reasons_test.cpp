// Failures told apart: why a connect failed, and for a request that got no
// answer whether anything came back at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/failure_detail.h"
#include "cli/iap_cli.h"
#include "cli/json.h"
#include "support/cli_run.h"
#include "support/loopback.h"
#include "support/process_globals.h"
#include "support/raw_unit.h"
#include "support/sim_link.h"
#include "support/temp_image.h"

namespace {

TEST(ConnectFailureReason, NamesEachKindAndWhatToDo) {
  struct Case {
    ConnectFailure kind;
    const char* says;
  };
  const Case cases[] = {
      {ConnectFailure::kRefused, "connect to unit-7 port 8899 refused: the host answered but nothing listens"},
      {ConnectFailure::kTimedOut, "no answer from unit-7 port 8899 within 21 s"},
      {ConnectFailure::kUnreachable, "network unreachable for unit-7"},
      {ConnectFailure::kOther, "could not connect to unit-7 port 8899"},
  };
  for (const Case& c : cases) {
    const std::string reason = ConnectFailureReason(c.kind, "unit-7", 8899, 21000);
    EXPECT_EQ(reason.rfind(c.says, 0), 0u) << reason;
  }
}

TEST(WhatCameBack, TellsSilenceFromBytesThatAreNoAnswerAndNamesTheRateFirst) {
  LastAttempt silent;
  silent.received = 0;
  LastAttempt talking;
  talking.received = 5;
  struct Case {
    const LastAttempt& last;
    int32_t serialBaud;
    const char* says;
  };
  const Case cases[] = {
      {silent, 115200, "nothing at all came back"},
      {silent, 0, "nothing at all came back"},
      {talking, 115200, "bytes came back but none was an answer: check the baud rate (now 115200), then "},
      {talking, 9600, "bytes came back but none was an answer: check the baud rate (now 9600), then "},
      {talking, 0, "bytes came back but none was an answer: check the baud rate of the unit's serial-to-network "
                   "converter, then "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(WhatCameBack(c.last, c.serialBaud).rfind(c.says, 0), 0u) << WhatCameBack(c.last, c.serialBaud);
  }
}

TEST_F(ProcessGlobalsTest, ARefusedConnectAndAnUnknownNameAreToldApart) {
  const uint16_t refused = loopback::UnusedPort();
  ASSERT_NE(refused, 0);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--host", "127.0.0.1", "--tcp-port", std::to_string(refused), "--json", "enter"},
       "connect to 127.0.0.1 port " + std::to_string(refused) + " refused"},
      {{"--host", "nosuchunit.invalid", "--json", "enter"}, "name not found: unknown host 'nosuchunit.invalid'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.code, kExitLinkFailed);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    const Json v = ParseJsonText(r.out);
    ASSERT_TRUE(v.is_object()) << r.out;
    EXPECT_EQ(v.at("outcome"), "连接天线失败") << "the status text stays the window's";
    EXPECT_NE(v.at("detail").get<std::string>().find(c.says), std::string::npos) << r.out;
  }
}

// A line that stays silent, and a unit that talks but never answers (as one
// running its application does): the status texts are alike, the details not.
TEST_F(ProcessGlobalsTest, AnUnansweredHandshakeOrEnterSaysWhetherAnyByteCame) {
  TempImage image(100);
  struct Case {
    const char* name;
    bool talks;
    std::vector<std::string> command;
    const char* says;
  };
  const Case cases[] = {
      {"enter, silent", false, {"enter"}, "attempts; nothing at all came back"},
      {"enter, talking", true, {"enter"}, "attempts; bytes came back but none was an answer"},
      {"download, silent", false, {"--rounds", "1", "download", image.path()},
       "the bootloader did not answer the wake-up: nothing at all came back"},
      {"download, talking", true, {"--rounds", "1", "download", image.path()},
       "the bootloader did not answer the wake-up: bytes came back but none was an answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawUnit unit;
    ASSERT_TRUE(unit.StartPty());
    if (c.talks) {
      unit.SetScript([](const Bytes&, int) { return std::vector<RawReply>{{0, Bytes{'\r', '\n', 'O', 'K'}}}; });
    }
    std::vector<std::string> args = {"--port", unit.DevicePath(), "--baud", "115200", "--json"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.code, kExitNotConfirmed) << r.err;
    const Json v = ParseJsonText(r.out);
    ASSERT_TRUE(v.is_object()) << r.out;
    EXPECT_NE(v.value("detail", "").find(c.says), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// A unit set to another baud rate: it does what the requests ask, but its
// answers arrive as garbage. The rate comes first in what to check.
TEST_F(ProcessGlobalsTest, GarbageOnTheSerialLineNamesTheBaudRateFirst) {
  sim::UnitConfig config;
  config.faults.garbleBaud = 9600;
  config.faults.lineBaud = 115200;
  SimLink link(config);
  ASSERT_TRUE(link.Start(TestLink::kSerial).ok);
  link.CloseToolLink();
  TempImage image(100);
  std::vector<std::string> args = CliLinkArgs(TestLink::kSerial, link);
  args.insert(args.end(), {"--json", "--rounds", "1", "download", image.path()});
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.code, kExitNotConfirmed) << r.err;
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  const char* says = "the bootloader did not answer the wake-up: bytes came back but none was an answer: check the "
                     "baud rate (now 115200), then ";
  EXPECT_NE(v.value("detail", "").find(says), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  EXPECT_EQ(link.unit().ReadFlash(0x08004000, 100), Bytes(100, 0xFF)) << "nothing written";
}

TEST_F(ProcessGlobalsTest, ReadAndWriteOutsideTheBootloaderHintAtEnter) {
  SimLink link;
  ASSERT_TRUE(link.Start(TestLink::kSerial).ok);
  link.CloseToolLink();
  const std::vector<std::vector<std::string>> commands = {{"read", "08004000", "4"}, {"write", "08004000", "0A"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = CliLinkArgs(TestLink::kSerial, link);
    args.push_back("--json");
    args.insert(args.end(), command.begin(), command.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.code, kExitNotConfirmed);
    const Json v = ParseJsonText(r.out);
    ASSERT_TRUE(v.is_object()) << r.out;
    EXPECT_EQ(v.at("outcome"), "请检查连线");
    const std::string detail = v.value("detail", "");
    EXPECT_NE(detail.find("nothing at all came back"), std::string::npos) << detail;
    EXPECT_NE(detail.find("run the enter command first"), std::string::npos) << detail;
  }
}

}  // namespace
