// lorvane-iap run in-process against the simulated unit: what it prints and
// how it exits.
#include "cli/iap_cli.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/json.h"
#include "protocol/download_thread.h"
#include "protocol/flow.h"
#include "state/globals.h"
#include "support/cli_run.h"
#include "support/download_run.h"
#include "support/loopback.h"
#include "support/process_globals.h"
#include "support/scratch_dir.h"
#include "support/sim_link.h"
#include "util/version.h"
#include "support/temp_image.h"

namespace {

// Runs the tool's command line inside the test process and compares its output, exit status and,
// where a simulated unit takes part, that unit's flash. CliTest covers parsing, usage errors and
// links that fail to open, while CliLinkTest repeats its tests over TCP and over a serial line. A
// test there first serves the simulated unit, then builds the link arguments, appends the command
// and calls RunCli, which opens and closes its own link. The unit keeps its state between such
// runs, so the order of commands matters. Images are expected in flash from kStart.
constexpr uint32_t kStart = 0x08004000;

// Adds nothing to the base fixture except a suite name of its own.
class CliTest : public ProcessGlobalsTest {};

// An empty folder in /tmp whose name ends in suffix, removed at the end.
class ScratchDirectory {
 public:
  // The process id keeps test programs running at once apart, and the counter keeps folders within
  // one program apart: the first one made with ".bin" ends in "-1.bin".
  explicit ScratchDirectory(const char* suffix)
      : m_path("/tmp/lorvane-cli-" + std::to_string(getpid()) + "-" + std::to_string(++s_count) + suffix) {
    mkdir(m_path.c_str(), 0700);
  }
  // rmdir removes only an empty folder, so a test that puts a file inside must delete it before
  // this object goes.
  ~ScratchDirectory() { rmdir(m_path.c_str()); }
  const std::string& path() const { return m_path; }

 private:
  static inline int s_count = 0;
  std::string m_path;
};

TEST_F(CliTest, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
  TempImage other(10, ".img");
  // One byte over the limit, the smallest size that must be refused. Its row expects the limit
  // itself, 261119, in the message.
  TempImage huge(kMaxImageSize + 1);
  TempImage upper(10, ".BIN");
  TempImage emptyHex(0, ".hex");
  TempImage emptyBin(0);
  // A HEX file that converts to no bytes at all.
  TempImage noData(Bytes{':', '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F', '\n'}, ".hex");
  // The two folders have names with accepted endings, so the check of the name passes and the
  // complaint has to come from their being directories.
  const ScratchDirectory binDir(".bin");
  const ScratchDirectory hexDir(".hex");
  // One "00" and then 124 times " 00" make 125 bytes, one more than a write takes.
  std::string manyBytes = "00";
  for (int i = 1; i < 125; ++i) manyBytes += " 00";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"enter"}, "either --host"},
      {{"--host", "127.0.0.1", "--port", "COM1", "enter"}, "--host excludes --port"},
      {{"--host", "127.0.0.1"}, "no command"},
      {{"--host", "127.0.0.1", "flash"}, "unknown command"},
      {{"--host", "127.0.0.1", "read", "08004000"}, "COUNT is required"},
      {{"--host", "127.0.0.1", "read", "0x0800G000", "4"}, "ADDR: must be hexadecimal"},
      {{"--host", "127.0.0.1", "read", "08004000", "127"}, "COUNT: must be"},
      {{"--host", "127.0.0.1", "write", "08004000", manyBytes}, "DATA: takes at most 124 bytes, not 125"},
      {{"--host", "127.0.0.1", "enter", "now"}, "'now' is one word too many for the enter command"},
      {{"--host", "127.0.0.1", "--tcp-port", "70000", "enter"}, "--tcp-port: needs a port number"},
      {{"--host", "127.0.0.1", "--baud", "57600", "enter"}, "--baud requires --port"},
      {{"--port", "COM1", "--baud", "14400", "enter"}, "--baud: must be 9600"},
      {{"--port", "COM51", "enter"}, "--port: takes COM1 to COM50"},
      {{"--host", "127.0.0.1", "--colour", "x", "enter"}, "unknown option '--colour'"},
      {{"--host", "127.0.0.1", "download", other.path()}, "must be a raw image whose name ends in .bin"},
      {{"--host", "127.0.0.1", "download", "/tmp/lorvane-no-such-image.bin"}, "No such file"},
      {{"--host", "127.0.0.1", "download", huge.path()}, "at most 261119"},
      {{"--host", "127.0.0.1", "download", upper.path()}, "must end in .bin in lower case"},
      {{"--host", "127.0.0.1", "download", binDir.path()}, "it is a directory, not a file"},
      {{"--host", "127.0.0.1", "download", hexDir.path()}, "it is a directory, not a file"},
      {{"--host", "127.0.0.1", "download", emptyHex.path()}, emptyHex.path() + ": the file is empty, not Intel HEX"},
      // It would leave the unit erased with a record that names nothing.
      {{"--host", "127.0.0.1", "download", emptyBin.path()}, "holds no bytes: a unit would be left without an application"},
      {{"--host", "127.0.0.1", "download", noData.path()}, noData.path() + ":1: the file holds no data"},
      {{"--host", std::string(150, 'a'), "enter"}, "--host: the host name has 150 characters; the link takes at most 99"},
      // CLI11 read "-hotfix.bin" as -h: the help, with status 0.
      {{"--host", "127.0.0.1", "download", "-hotfix.bin"},
       "unknown option '-hotfix.bin'; a file whose name begins with '-' is taken as a file only after '--', as in: "
       "download -- -hotfix.bin"},
      {{"check", "-hotfix.bin"}, "download -- -hotfix.bin"},
      {{"--host", "127.0.0.1", "download", "-x.bin"}, "unknown option '-x.bin'"},
      {{"--host", "127.0.0.1:0", "enter"}, "--host: the port after ':' must be a number from 1 to 65535, not '0'"},
      {{"--host", "127.0.0.1:88a", "enter"}, "the port after ':' must be a number from 1 to 65535"},
      {{"--host", ":9000", "enter"}, "the host is missing"},
      {{"--host", "127.0.0.1:9000", "--tcp-port", "9001", "enter"}, "names its port: give no --tcp-port beside it"},
      {{"--host", "127.0.0.1", "--force-image", "enter"}, "--force-image goes with the download and check commands only"},
      {{"--host", "127.0.0.1", "--full", "verify", "a.bin"}, "--full goes with the download command only"},
      {{"--full", "check", "a.bin"}, "--full goes with the download command only"},
  };
  for (const Case& c : cases) {
    std::string joined;
    // Each word is cut to 20 characters, since the 125 data bytes alone are 374 characters long.
    // Joining in a loop also copes with the first row, which has no words at all.
    for (const std::string& a : c.args) joined += a.substr(0, 20) + " ";
    SCOPED_TRACE(joined);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.code, kExitUsage);
    // Only a part of the message is required, so the rows stay valid when the wording around it
    // changes.
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(theApp.m_bNetConnected.load(), 0) << "no link is opened for a usage error";
}

TEST_F(CliTest, HelpAndVersionExitWithZero) {
  CliResult r = RunCli({"--help"});
  EXPECT_EQ(r.code, kExitOk);
  // Each part is looked for by itself, so their order and layout in the help are not fixed.
  for (const char* part : {"Usage: lorvane-iap", "--host HOST", "--tcp-port PORT", "--port COMn|/dev/DEVICE",
                           "--baud RATE", "--hosts FILE", "--jobs N", "--report FILE.csv", "--verify", "--trace FILE",
                           "--json", "download", "enter", "exit", "read", "write", "ports", "2 usage"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  // Help asked for after a command is that command's own: COUNT is an argument of read.
  r = RunCli({"read", "--help"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_NE(r.out.find("COUNT"), std::string::npos) << r.out;
  r = RunCli({"--version"});
  EXPECT_EQ(r.code, kExitOk);
  // Compared as a whole: the version is one line with nothing before or after it.
  EXPECT_EQ(r.out, std::string("lorvane-iap ") + LORVANE_VERSION + "\n");
}

// Numbers are decimal and addresses hexadecimal, leading zeros or not.
TEST_F(CliTest, OptionsGiveTheirValues) {
  struct Case {
    std::vector<std::string> args;
    int32_t tcpPort;
    int32_t jobs;
    DWORD address;
    int count;
  };
  // Leading zeros must not turn a number octal: "0100" is 100, not 64, and "010" is 10, not 8. An
  // address is hexadecimal with or without 0x, so "8004000" gives 0x08004000. Rows that leave out
  // --tcp-port or --jobs expect 8899 and 1.
  const Case cases[] = {
      {{"--host", "h", "--tcp-port", "0100", "read", "0x0800ABCD", "010"}, 100, 1, 0x0800ABCD, 10},
      {{"read", "8004000", "0", "--tcp-port", "9000", "--host", "h"}, 9000, 1, 0x08004000, 0},
      {{"--hosts", "h.txt", "--jobs", "010", "download", "a.bin"}, 8899, 10, 0, 0},
      // A host list's HOST:PORT is taken by --host too.
      {{"--host", "127.0.0.1:9000", "enter"}, 9000, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // Every row needs at least three words, because the third one labels it.
    SCOPED_TRACE(c.args[2]);
    std::vector<char*> argv = {const_cast<char*>("lorvane-iap")};
    // A copy that can be written to, as argv takes char pointers. These point into the strings of
    // args, so args must stay unchanged and alive until the parse is over.
    std::vector<std::string> args = c.args;
    for (std::string& a : args) argv.push_back(a.data());
    CliOptions o;
    std::string error;
    ASSERT_TRUE(ParseCliOptions(static_cast<int>(argv.size()), argv.data(), &o, &error)) << error;
    EXPECT_EQ(o.tcpPort, c.tcpPort);
    // When the host was given as HOST:PORT, only the part before the colon may remain in host; the
    // port has gone to tcpPort.
    EXPECT_EQ(o.host.find(':'), std::string::npos) << o.host;
    EXPECT_EQ(o.jobs, c.jobs);
    EXPECT_EQ(o.address, c.address);
    EXPECT_EQ(o.count, c.count);
  }
}

// The operator types bytes as the unit's documents show them; anything
// else would send other bytes than meant, so it never reaches a link.
TEST_F(CliTest, WriteTakesPairsOfHexDigitsSeparatedByBlanks) {
  struct Case {
    const char* data;
    bool accepted;
  };
  // Tabs, repeated blanks and blanks at either end are fine. Refused are other digits, a 0x
  // prefix, commas, pairs run together, a half pair such as the 1 in "0A 1", and input with no
  // pair at all.
  const Case cases[] = {
      {"0A 1B FF", true}, {"0a\t1b  ff", true}, {" 7F ", true}, {"00", true},
      {"GG HH", false},   {"0x01 0x02", false}, {"ABC", false},  {"0A1B", false},
      {"0A,1B", false},   {"", false},          {"   ", false},  {"0A 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    // CheckWriteData returns the complaint, so an empty text means the data is accepted.
    EXPECT_EQ(CheckWriteData(c.data).empty(), c.accepted) << CheckWriteData(c.data);
    // Accepted data would go on to a link, and the listener below is no unit that could answer, so
    // only refused rows are run.
    if (c.accepted) continue;
    // A port that accepts connections: a link opened by mistake would show.
    loopback::Listener listener;
    ASSERT_TRUE(listener.ok());
    const CliResult r = RunCli({"--host", "127.0.0.1", "--tcp-port", std::to_string(listener.port()), "write",
                                "08004000", c.data});
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find("DATA: "), std::string::npos) << r.err;
    // Without --json a usage error leaves standard output empty; the complaint goes to the error
    // output.
    EXPECT_EQ(r.out, "");
    // Asking after the run is early enough: the system completes a connection into the listener's
    // queue without an accept, so one made during the run would still be waiting here.
    EXPECT_FALSE(listener.Accept(0).valid()) << "no connection is made";
  }
}

TEST_F(CliTest, JsonAnswersUsageErrorsToo) {
  struct Case {
    std::vector<std::string> args;
    const char* command;
    const char* detail;
  };
  // The command is empty where the words could not be sorted out, as with an unknown command or an
  // option lacking its value, even if "enter" stands at the end. Once the command has been
  // recognised it is named, as in the rows for write and download.
  const Case cases[] = {
      {{"--json", "--host", "127.0.0.1", "flash"}, "", "unknown command 'flash'"},
      {{"--host", "127.0.0.1", "write", "08004000", "GG HH", "--json"}, "write", "DATA: must be"},
      {{"--json", "--port", "COM1", "--tcp-port", "9000", "enter"}, "enter", "--tcp-port excludes --port"},
      // An option where a value belongs is never taken for the value.
      {{"--host", "--json", "enter"}, "", "--host needs a value, not the option '--json'"},
      {{"--json", "--port", "--baud", "9600", "enter"}, "", "--port needs a value, not the option '--baud'"},
      {{"--json", "--host", "127.0.0.1", "--trace", "--verify", "enter"}, "",
       "--trace needs a value, not the option '--verify'"},
      {{"--json", "--host", "127.0.0.1", "download", "-hotfix.bin"}, "download", "only after '--'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.code, kExitUsage);
    const Json v = ParseJsonText(r.out);
    // Checked before the fields are read, so that output which is not JSON ends the test with its
    // text shown.
    ASSERT_TRUE(v.is_object()) << r.out;
    EXPECT_EQ(v["command"], c.command);
    EXPECT_EQ(v["outcome"], "usage error");
    EXPECT_NE(v["detail"].get<std::string>().find(c.detail), std::string::npos) << v["detail"];
    EXPECT_EQ(v["exit_code"], kExitUsage);
  }
}

TEST_F(CliTest, ALinkThatCannotBeOpenedExitsWithThree) {
  // An ordinary file, given below as a port. Together with /dev/null, /tmp and /dev/ptmx it covers
  // several kinds of path that exist but are no serial line.
  const TempImage plain(10);
  const uint16_t refused = loopback::UnusedPort();
  ASSERT_NE(refused, 0);
  struct Case {
    std::vector<std::string> args;
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {{"--host", "127.0.0.1", "--tcp-port", std::to_string(refused), "enter"}, "连接天线失败", "refused"},
      {{"--host", "nosuchunit.invalid", "enter"}, "连接天线失败", "unknown host"},
      {{"--port", "/dev/lorvane-no-such-device", "enter"}, "打开串口失败", "does not exist"},
      // Nothing that is no terminal may be blamed on another program.
      {{"--port", "/dev/null", "enter"}, "打开串口失败", "/dev/null is not a serial device"},
      {{"--port", "/tmp", "enter"}, "打开串口失败", "/tmp is not a serial device"},
      {{"--port", plain.path(), "enter"}, "打开串口失败", " is not a serial device"},
      // A terminal that is no serial line would be left raw.
      {{"--port", "/dev/ptmx", "enter"}, "打开串口失败", "/dev/ptmx is not a serial device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.code, kExitLinkFailed);
    // The failure text is the only line: no link was opened, so no closing text follows.
    EXPECT_EQ(r.out, Lines({c.text}));
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Checked for every row, as none of these failures is caused by another program holding the
    // port.
    EXPECT_EQ(r.err.find("in use by another program"), std::string::npos) << r.err;
  }
}

// 700 bytes are ten pieces of 64 and a rest of 60, so the slow line is tried with full pieces and
// with a shorter end of the image.
TEST_F(CliTest, DownloadsAt9600BaudIntoAUnitPacedAtThatRate) {
  // Every request is longer on the line at 9600 than the time its answer is
  // awaited: the wait must start once the request has been sent.
  sim::Unit unit;
  // Declared after the unit it serves and so destroyed before it.
  sim::PtyServer server(unit);
  std::string error;
  // The pace given here has to agree with --baud in the command below.
  ASSERT_TRUE(server.Start(9600, &error)) << error;
  TempImage image(700);
  const CliResult r = RunCli({"--port", server.DevicePath(), "--baud", "9600", "download", image.path()});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, Lines({"打开串口成功", "下载中...", "Write finished!", "Verifying...", "Verify finished!",
                          "Download Complete!", "串口已关闭"}));
  EXPECT_EQ(unit.ReadFlash(kStart, 700), image.bytes());
}

// Each TEST_P of CliLinkTest runs twice, once for each kind of link, and the kind becomes part of
// the test's name.
INSTANTIATE_TEST_SUITE_P(Links, CliLinkTest, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const auto& info) { return TestLinkName(info.param); });

TEST_P(CliLinkTest, ADownloadPrintsTheStatusTextsAndExitsWithZero) {
  SimLink link;
  // Serving comes before LinkArgs, which describes the link being served.
  Serve(link);
  const char* portsBefore = std::getenv("LORVANE_PORTS");
  // Copied into a string because the pointer from getenv may no longer hold once the run has
  // changed the environment. An unset variable and an empty one both count as "" here and in the
  // comparison after the run.
  const std::string mapBefore = portsBefore != nullptr ? portsBefore : "";
  TempImage image(5000);
  std::vector<std::string> args = LinkArgs(link);
  args.insert(args.end(), {"download", image.path()});
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // Opened() and Closed() give the texts for the link under test; the lines between them are the
  // same for TCP and serial.
  EXPECT_EQ(r.out, Lines({Opened(), "下载中...", "Write finished!", "Verifying...", "Verify finished!",
                          "Download Complete!", Closed()}));
  EXPECT_EQ(link.unit().ReadFlash(kStart, 5000), image.bytes());
  const char* portsAfter = std::getenv("LORVANE_PORTS");
  EXPECT_EQ(portsAfter != nullptr ? portsAfter : "", mapBefore) << "the private port map is undone";
  // The two flags are joined by OR, so one check serves both kinds of link: the result is 0 only
  // if neither is left open.
  EXPECT_EQ(theApp.m_bComOpen.load() | theApp.m_bNetConnected.load(), 0);
}

// A file named like an option is a file after "--"; --host takes the unit's
// port as a host list gives it.
TEST_F(CliTest, AFileNamedLikeAnOptionIsDownloadedAfterTheEndOfOptions) {
  SimLink link;
  ASSERT_TRUE(link.Start(TestLink::kTcp).ok);
  link.CloseToolLink();
  const ScratchDirectory dir("");
  const Bytes image = ImagePattern(300);
  const std::string name = "-hotfix.bin";
  char before[4096];
  // The working folder belongs to the whole process, so it is noted here and restored right after
  // the run, before the results are checked.
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // The file has to be named from within its own folder: a full path would begin with '/' and
  // would not look like an option.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  const CliResult r = RunCli({"--host", "127.0.0.1:" + std::to_string(link.TcpPort()), "download", "--", name});
  // Done while still in the folder, since the name is relative, and needed so that the folder is
  // empty when its destructor removes it.
  unlink(name.c_str());
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(link.unit().ReadFlash(kStart, 300), image);
}

// The trace of a whole download is far more than 4K: it is cut there, and
// the download goes on to its end.
TEST_P(CliLinkTest, ATraceCutAtItsLimitLeavesTheDownloadToGoOn) {
  SimLink link;
  Serve(link);
  TempImage image(5000);
  ScratchDir dir;
  const std::string tracePath = dir.Path("trace.txt");
  std::vector<std::string> args = LinkArgs(link);
  // "4K" means 4096 bytes, the number the cut notice must name below.
  args.insert(args.end(), {"--trace", tracePath, "--trace-limit", "4K", "download", image.path()});
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(link.unit().ReadFlash(kStart, 5000), image.bytes());
  std::ifstream in(tracePath, std::ios::binary);
  const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The notice counts towards the limit too: the file with the notice in it may not exceed 4096
  // bytes.
  EXPECT_LE(trace.size(), 4096u);
  EXPECT_NE(trace.find("trace cut here: it reached its limit of 4096 bytes"), std::string::npos) << trace;
  // The outcome would come at the end of the trace, so finding it would mean that writing went on
  // after the notice.
  EXPECT_EQ(trace.find("outcome:"), std::string::npos) << "nothing after the cut";
}

TEST_P(CliLinkTest, ARefusedPieceExitsWithOne) {
  sim::UnitConfig config;
  config.faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
  // The refused address is where the image starts, so the very first piece fails.
  config.faults.failWriteAddr = kStart;
  SimLink link(config);
  Serve(link);
  TempImage image(100);
  std::vector<std::string> args = LinkArgs(link);
  // A single round keeps the expected output to one failed write.
  args.insert(args.end(), {"--rounds", "1", "download", image.path()});
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.code, kExitNotConfirmed);
  // A refused write still ends with the link closed, and no verify or completion text is printed.
  EXPECT_EQ(r.out, Lines({Opened(), "下载中...", "Write Error!", Closed()}));
}

TEST_P(CliLinkTest, SingleCommandsPrintTheirTexts) {
  SimLink link;
  Serve(link);
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> lines;
  };
  // The order matters, as all rows share one unit: enter opens the way for the others, read
  // expects the three bytes that write has stored, and exit comes last because it takes the unit
  // out of its bootloader.
  const Case cases[] = {
      {{"enter"}, {"进入IAP成功"}},
      {{"write", "08004000", "0A 1B FF"}, {"写flash成功"}},
      {{"read", "0x08004000", "3"}, {"读flash成功", "0A 1B FF "}},
      {{"exit"}, {"退出IAP成功"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    // Built afresh for each row, because the command's words are appended to it.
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
  // The exit in the last row has left the unit in its application, so a second exit finds nobody
  // to confirm it.
  args.push_back("exit");
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.code, kExitNotConfirmed);
  EXPECT_EQ(r.out, Lines({Opened(), "请检查连线", Closed()}));
}

// The status texts stay the window's; the line after them and the summary
// say which step the unit did not confirm, and what it answered.
TEST_P(CliLinkTest, AnUnconfirmedCommandSaysWhichStepAndWhy) {
  TempImage image(100);
  sim::UnitConfig recordRefused;
  recordRefused.faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
  // The fault is tied to the record's address, so the image's own pieces are written and the
  // download fails only at the record.
  recordRefused.faults.failWriteAddr = kInfoRecordAddr;
  // Frames: enter, the probe, erase, two pieces, the image's read, the
  // record, its read, then the exit and its retries.
  sim::UnitConfig exitLost;
  // Counted from 1, the frames before the exit are enter, kProbeReads probe reads, erase, two
  // pieces (100 bytes are 64 and 36), the image's read, the record and its read: 7 + kProbeReads.
  // The exit is therefore frame 8 + kProbeReads, and dropping it with the next two uses up all
  // three attempts. A change in the download's sequence of frames shifts these numbers.
  exitLost.faults[sim::Fault::kDropRequest] =
      sim::Trigger::AtFrames({8 + kProbeReads, 9 + kProbeReads, 10 + kProbeReads});
  // The unit leaves, but its answer is damaged: nothing confirms it.
  sim::UnitConfig exitDamaged;
  // Only the first exit's answer is damaged. By then the unit has left its bootloader, so the
  // repeated exits find its application, which does not answer them.
  exitDamaged.faults[sim::Fault::kCorruptAnswer] = sim::Trigger::AtFrames({8 + kProbeReads});
  sim::UnitConfig plain;
  struct Case {
    const char* name;
    const sim::UnitConfig& config;
    std::vector<std::string> command;
    const char* outcome;
    // Empty for single commands, which have no steps to tell apart.
    const char* step;
    const char* detail;
    // 1 means that what was asked for is not confirmed. 4 is kept for a download whose image and
    // record are written while only the exit lacks its confirmation.
    int code;
  };
  const Case cases[] = {
      {"record refused", recordRefused, {"--rounds", "1", "download", image.path()}, kTextRecordError, "record",
       "the unit did not take the information record: the unit refused it (status 0x03)", 1},
      // Image and record are right: exit 4, a power cycle starts the image.
      {"exit lost", exitLost, {"--rounds", "1", "download", image.path()}, kTextExitError, "exit",
       "the information record was written, but the unit did not confirm leaving its bootloader: "
       "no answer after 3 attempts", 4},
      {"exit answer damaged", exitDamaged, {"--rounds", "1", "download", image.path()}, kTextExitError, "exit",
       "the information record was written, but the unit did not confirm leaving its bootloader", 4},
      {"write into the bootloader", plain, {"write", "08000000", "0A"}, "请检查连线", "",
       "write not confirmed: the unit refused it (status 0x02)", 1},
      {"read beyond the flash", plain, {"read", "09000000", "4"}, "请检查连线", "",
       "read not confirmed: only answers of another code or length (3 skipped as belonging to other requests) "
       "after 3 attempts", 1},
      // Without enter first the unit runs its application, which answers only the wake-up.
      {"exit in the application", plain, {"exit"}, "请检查连线", "",
       "exit not confirmed: no answer after 3 attempts; nothing at all came back (check that the unit is on, the "
       "cable or address, and the port and rate)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new unit for each row: frame faults count from its first frame, and no row may inherit
    // flash contents or a bootloader state from the one before.
    SimLink link(c.config);
    Serve(link);
    std::vector<std::string> args = LinkArgs(link);
    // Only these two rows need the bootloader beforehand. A download sends its own enter, and the
    // exit row is meant to meet the application. The extra frame shifts no fault, since both rows
    // use the plain configuration.
    if (c.command[0] == "write" || c.command[0] == "read") {
      std::vector<std::string> enter = args;
      enter.push_back("enter");
      ASSERT_EQ(RunCli(enter).code, kExitOk) << "a single command is answered in the bootloader only";
    }
    args.push_back("--json");
    args.insert(args.end(), c.command.begin(), c.command.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.code, c.code);
    // With --json the status texts go to the error output, because standard output carries the
    // summary.
    EXPECT_NE(r.err.find(std::string(c.outcome) + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("lorvane-iap: ") + c.detail), std::string::npos) << r.err;
    const Json v = ParseJsonText(r.out);
    ASSERT_TRUE(v.is_object()) << r.out;
    EXPECT_EQ(v.at("outcome"), c.outcome);
    // A summary without failed_step reads as empty, which is what the single commands expect.
    EXPECT_EQ(v.value("failed_step", ""), c.step);
    // Position 0 is required: the detail must begin with the expected text, though more may follow
    // it.
    EXPECT_EQ(v.at("detail").get<std::string>().find(c.detail), 0u) << v.at("detail");
    EXPECT_EQ(v.at("exit_code"), c.code);
  }
}

TEST_P(CliLinkTest, CtrlCAbortsTheDownload) {
  SimLink link;
  // Ctrl-C as the second piece goes out.
  link.unit().SetTrace([](const std::string& line) {
    // The bytes 40 40 00 08 are the address 0x08004040 with its lowest byte first, 64 past the
    // image's start and so the second piece. The write code before them can show as 32 or B2,
    // which differ only in the top bit.
    if (line.find(": 32 40 40 00 08") != std::string::npos || line.find(": B2 40 40 00 08") != std::string::npos) {
      // The signal goes to the test program itself, so this relies on the run having its own
      // SIGINT handler in place by now; the default action would end the whole program.
      raise(SIGINT);
    }
  });
  Serve(link);
  // 1000 bytes make 16 pieces, so when the second goes out there is plenty left for the abort to
  // prevent.
  TempImage image(1000);
  std::vector<std::string> args = LinkArgs(link);
  args.insert(args.end(), {"download", image.path()});
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.code, kExitInterrupted);
  // The abort takes the place of the remaining progress texts, and the link is still closed in the
  // usual way.
  EXPECT_EQ(r.out, Lines({Opened(), "下载中...", "已终止...", Closed()}));
  EXPECT_EQ(link.unit().GetCounters().framesByCode[kCmdWrite], 2u) << "the piece under way finishes, no more";
}

}  // namespace
