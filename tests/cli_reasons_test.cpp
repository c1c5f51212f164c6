// Failures told apart: why a connect failed, and for a request that got no
// answer whether anything came back at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/download_control.h"
#include "app/image_choice.h"
#include "app/link_control.h"
#include "cli/failure_detail.h"
#include "cli/iap_cli.h"
#include "cli/json.h"
#include "protocol/download_thread.h"
#include "protocol/flow.h"
#include "sim/pty_server.h"
#include "state/globals.h"
#include "support/child_process.h"
#include "support/cli_run.h"
#include "support/loopback.h"
#include "support/process_globals.h"
#include "support/raw_unit.h"
#include "support/recording_view.h"
#include "support/sim_link.h"
#include "support/temp_image.h"

namespace {

// Checks that failures whose status texts look alike can be told apart by their detail text. The
// first two tests call the functions that word the reason directly, with made-up values. The later
// ones run the tool, through RunCli in this process or as a child process, against an address that
// fails, a unit that stays silent or one whose bytes are no answer, and look for the reason in
// both the error output and the JSON summary. ExpectUnansweredSays holds the checks shared by the
// unanswered runs.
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
    // The wait is handed over in milliseconds and worded in seconds: the timed-out row expects
    // 21000 to read "within 21 s".
    const std::string reason = ConnectFailureReason(c.kind, "unit-7", 8899, 21000);
    // rfind with position 0 can match only at the start, so this tests how the reason begins and
    // leaves the advice after it free to be reworded.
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
    // 0 means no serial rate is known. The last row then expects the text to name the rate of the
    // unit's converter instead of a number.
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
    // A std::string rather than a literal, because the refused port is picked at run time and
    // becomes part of the expected text.
    std::string says;
  };
  // The top-level name .invalid is reserved and never resolves, so the second row fails at the
  // name lookup, before there is a host that could refuse.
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
    // Both rows expect this same outcome, so the detail checked next is what tells them apart.
    EXPECT_EQ(v.at("outcome"), "连接天线失败") << "the status text stays the window's";
    EXPECT_NE(v.at("detail").get<std::string>().find(c.says), std::string::npos) << r.out;
  }
}

// A line that stays silent, and a unit that talks but never answers (as one
// running its application does): the status texts are alike, the details not.
void TalkWithoutAnswering(RawUnit* unit) {
  // Both arguments are ignored: whatever the request, the reply is the same four bytes, which form
  // no answer frame.
  unit->SetScript([](const Bytes&, int) { return std::vector<RawReply>{{0, Bytes{'\r', '\n', 'O', 'K'}}}; });
}

// What a run of the tool with --json says about an unanswered request.
void ExpectUnansweredSays(int code, const std::string& out, const std::string& err, const char* says) {
  EXPECT_EQ(code, kExitNotConfirmed) << err;
  const Json v = ParseJsonText(out);
  ASSERT_TRUE(v.is_object()) << out;
  // A missing detail reads as an empty text, so it fails this check with the output shown instead
  // of throwing.
  EXPECT_NE(v.value("detail", "").find(says), std::string::npos) << out;
  EXPECT_NE(err.find(says), std::string::npos) << err;
}

TEST_F(ProcessGlobalsTest, AnUnansweredEnterSaysWhetherAnyByteCame) {
  struct Case {
    const char* name;
    bool talks;
    const char* says;
  };
  // The expected texts start at "attempts; ", after the number of tries, so that number is not
  // fixed here.
  const Case cases[] = {
      {"enter, silent", false, "attempts; nothing at all came back"},
      {"enter, talking", true, "attempts; bytes came back but none was an answer: check the baud rate (now 115200)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawUnit unit;
    ASSERT_TRUE(unit.StartPty());
    // The script is set before the tool starts, so even its first request gets bytes back.
    if (c.talks) TalkWithoutAnswering(&unit);
    const CliResult r = RunCli({"--port", unit.DevicePath(), "--baud", "115200", "--json", "enter"});
    ExpectUnansweredSays(r.code, r.out, r.err, c.says);
  }
}

// The download's give-up: 31 handshakes of five enter frames, half a second
// each, then "请检查连线". It is the one long wait of the suite, so it runs
// once for all who check it, at the same time: the window's worker in this
// process, and the tool for a silent and a talking unit, each in a process
// of its own.
TEST_F(ProcessGlobalsTest, TheDownloadGivesUpAfterThirtyOneHandshakesThenCheckTheLink) {
  // The give-up takes about 31 x 5 x 0.5 s = 77.5 s, so two minutes leave some 40 s for a slow
  // machine.
  constexpr int kToolLimitMs = 120000;
  TempImage image(100);
  RawUnit windowsUnit;
  ASSERT_TRUE(windowsUnit.StartPty());
  // The worker talks over this process's open link and takes the image selected below, so both
  // must be in place before it starts.
  ASSERT_TRUE(OpenToolLink(TestLink::kSerial, 0, windowsUnit.DevicePath()).ok);
  SelectImage(image.path(), 100);
  RecordingView view;
  // The worker runs in the background from here on while the child processes are started and
  // awaited. The view has to outlive it and is read after WaitForWorker.
  ASSERT_EQ(StartDownloadWorker(&view), WorkerStart::kStarted);

  struct Case {
    const char* name;
    bool talks;
    const char* says;
  };
  const Case cases[] = {
      {"download, silent", false, "the bootloader did not answer the wake-up: nothing at all came back"},
      {"download, talking", true,
       "the bootloader did not answer the wake-up: bytes came back but none was an answer: check the baud rate "
       "(now 115200), then "},
  };
  struct Run {
    // Declared before the tool so that it is destroyed after it: the device stays there for as
    // long as the child object does.
    RawUnit unit;
    ChildProcess tool;
  };
  // And a unit set to another baud rate: it does what the requests ask,
  // but its answers arrive as garbage. The rate comes first in the reason.
  sim::UnitConfig garbled;
  // The tool opens its port at 115200, which matches lineBaud but not garbleBaud. That difference
  // damages the answers.
  garbled.faults.garbleBaud = 9600;
  garbled.faults.lineBaud = 115200;
  sim::Unit wrongRateUnit(garbled);
  sim::PtyServer wrongRatePty(wrongRateUnit);
  std::string error;
  ASSERT_TRUE(wrongRatePty.Start(0, &error)) << error;
  ChildProcess wrongRateTool;
  ASSERT_TRUE(wrongRateTool.Start(LORVANE_IAP_PROGRAM, {"--port", wrongRatePty.DevicePath(), "--baud", "115200",
                                                        "--json", "--rounds", "1", "download", image.path()}));
  // Held by pointer so that a Run stays at its address when the vector grows. Every tool is
  // started before the first wait, which lets the long give-ups overlap.
  std::vector<std::unique_ptr<Run>> runs;
  for (const Case& c : cases) {
    runs.push_back(std::make_unique<Run>());
    Run& run = *runs.back();
    ASSERT_TRUE(run.unit.StartPty());
    if (c.talks) TalkWithoutAnswering(&run.unit);
    ASSERT_TRUE(run.tool.Start(LORVANE_IAP_PROGRAM, {"--port", run.unit.DevicePath(), "--baud", "115200", "--json",
                                                     "--rounds", "1", "download", image.path()}));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Run& run = *runs[i];
    // The output is examined after Wait, when the summary has been written. The tools run side by
    // side, so later waits have little left to wait for.
    const int code = run.tool.Wait(kToolLimitMs);
    ExpectUnansweredSays(code, run.tool.Out(), run.tool.Err(), cases[i].says);
    const Json v = ParseJsonText(run.tool.Out());
    EXPECT_EQ(v.value("outcome", ""), "请检查连线") << run.tool.Out();
    EXPECT_EQ(run.unit.WakeCount(), 31);
    const std::vector<Bytes> frames = run.unit.Frames();
    EXPECT_EQ(frames.size(), 31u * 5u);
    // Only the low six bits of the third byte are compared, so 0x30 and 0xB0 both count as an
    // enter request.
    for (const Bytes& frame : frames) EXPECT_EQ(frame[2] & 0x3F, 0x30) << "an enter request";
  }

  {
    SCOPED_TRACE("download, at a wrong baud rate");
    const int code = wrongRateTool.Wait(kToolLimitMs);
    ExpectUnansweredSays(code, wrongRateTool.Out(), wrongRateTool.Err(),
                         "the bootloader did not answer the wake-up: bytes came back but none was an answer: check "
                         "the baud rate (now 115200), then ");
    // Answers really sent separate this case from a silent unit: the bytes the tool counted were
    // damaged answers.
    EXPECT_GT(wrongRateUnit.GetCounters().answersSent, 0u) << "the unit answered, at its own rate";
    EXPECT_EQ(wrongRateUnit.ReadFlash(0x08004000, 100), Bytes(100, 0xFF)) << "nothing written";
  }

  SCOPED_TRACE("the window's worker");
  // The worker must have ended before its flag, the recorded statuses and the unit's frames are
  // compared, or the counts could still grow.
  ASSERT_TRUE(WaitForWorker(kToolLimitMs));
  EXPECT_EQ(g_bRunning.load(), 0) << "the worker clears the flag when it ends";
  // The whole list is compared, so any further status, before or after this one, fails the test.
  EXPECT_EQ(view.Statuses(), std::vector<std::string>{kTextCheckLink});
  EXPECT_EQ(windowsUnit.WakeCount(), 31);
  const std::vector<Bytes> frames = windowsUnit.Frames();
  EXPECT_EQ(frames.size(), 31u * 5u);
  for (const Bytes& frame : frames) EXPECT_EQ(frame[2] & 0x3F, kCmdEnterIap);
}

TEST_F(ProcessGlobalsTest, ReadAndWriteOutsideTheBootloaderHintAtEnter) {
  SimLink link;
  ASSERT_TRUE(link.Start(TestLink::kSerial).ok);
  // Closes the link held by this process, so that each RunCli below opens its own from its
  // arguments.
  link.CloseToolLink();
  // Neither command is preceded by an enter, so the unit is still outside its bootloader and
  // leaves both unanswered.
  const std::vector<std::vector<std::string>> commands = {{"read", "08004000", "4"}, {"write", "08004000", "0A"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = CliLinkArgs(TestLink::kSerial, link);
    args.push_back("--json");
    // The command and its values go last, after the link options and --json.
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
