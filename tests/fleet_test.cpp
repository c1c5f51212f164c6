// Fleet upgrades: the host list and the report, then the built program
// upgrading simulated units on loopback ports, each unit in a process of
// its own.
#include "cli/fleet.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/fleet_retry.h"
#include "cli/json.h"
#include "platform/file_io.h"
#include "protocol/flow.h"
#include "sim/tcp_server.h"
#include "sim/unit.h"
#include "support/child_process.h"
#include "support/download_run.h"
#include "support/elapsed.h"
#include "support/loopback.h"
#include "support/scratch_dir.h"
#include "support/temp_image.h"

namespace {

// Checks fleet upgrades at two levels: host list parsing, report text and RunFleet are called
// directly, while the FleetProgram tests start the built program as a child process. For those, a
// UnitFarm serves simulated units inside the test process on ports the system picks, its HostList
// goes into a scratch file, and the program reads that file. Results are then compared from
// several sides: exit code, standard error, JSON summary, report rows, audit lines, and the flash
// and frame counters of the units themselves. The port ties a summary entry, a row or an audit
// line back to its unit, because the farm's units share one host address. Tests that interrupt or
// kill the fleet first poll the write counters, so that the signal lands while units are being
// written.
constexpr uint32_t kStart = 0x08004000;
// Images are read back from kStart and the eight-byte record from this address, 0x1000 below it.
// Eight bytes of 0xFF here are taken as no record written.
constexpr uint32_t kInfo = 0x08003000;
// Whole fleets under AddressSanitizer on a busy machine: generous.
constexpr int kFleetLimitMs = 180000;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line, while a last line without one still counts: "a\nb\n" and
  // "a\nb" both give two. Blank lines in between are kept, and so is a carriage return. Row counts
  // in the tests rely on this.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(FleetHostList, ReadsEntriesCommentsAndDefaultPort) {
  const std::string text =
      "# site A\n"
      "10.0.0.7\n"
      "\n"
      "  unit-12.site.example:9000   # the tower\r\n"
      "127.0.0.1:8899\n"
      "10.0.0.7:9001";
  std::vector<FleetUnit> units;
  std::string error;
  ASSERT_TRUE(ParseHostList(text, 8899, &units, &error)) << error;
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(UnitName(units[0]), "10.0.0.7:8899");
  EXPECT_EQ(units[0].line, 2);
  EXPECT_EQ(UnitName(units[1]), "unit-12.site.example:9000");
  EXPECT_EQ(units[1].line, 4);
  EXPECT_EQ(UnitName(units[2]), "127.0.0.1:8899");
  // The same host as the first unit, but on port 9001 instead of the default 8899, so it is a unit
  // of its own and no duplicate. It also shows that a last line without a newline is read.
  EXPECT_EQ(UnitName(units[3]), "10.0.0.7:9001");
}

TEST(FleetHostList, RefusesWithTheLine) {
  struct Case {
    std::string text;
    const char* says;
  };
  // The duplicate row needs two steps before entries are compared: UNIT.example gets the default
  // port 8899, and letter case is ignored, so it equals unit.example:8899. The ports 0 and 65536
  // sit just outside the accepted range at either end, and 100 characters is one more than a host
  // name may have.
  const Case cases[] = {
      {"10.0.0.1\n10.0.0.2:0\n", "line 2: '0' is not a port from 1 to 65535"},
      {"10.0.0.1:65536\n", "line 1: '65536' is not a port"},
      {"10.0.0.1:\n", "line 1: '' is not a port"},
      {"10.0.0.1:88a\n", "line 1: '88a' is not a port"},
      {":8899\n", "line 1: the host is missing"},
      {"10.0.0.1 10.0.0.2\n", "line 1: '10.0.0.1 10.0.0.2' is not a host name"},
      {std::string(100, 'a') + "\n", "line 1: the host name has 100 characters; the link takes at most 99"},
      {"# a\nUNIT.example\nunit.example:8899\n", "line 3: unit.example:8899 is already listed on line 2"},
      {"# nothing\n\n", "the list names no unit"},
  };
  for (const Case& c : cases) {
    std::vector<FleetUnit> units;
    std::string error;
    EXPECT_FALSE(ParseHostList(c.text, 8899, &units, &error)) << c.text;
    // A match anywhere in the message is enough, so the rows may give only its telling part.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(FleetReport, CsvQuotesWhatNeedsIt) {
  UnitResult a;
  a.unit = {"127.0.0.11", 8899, 1};
  a.state = UnitState::kCompleted;
  a.exitCode = 0;
  a.seconds = 1.5;
  a.rounds = 2;
  a.outcome = "Download Complete!";
  a.imageSize = 4;
  a.imageSha256 = std::string(64, 'a');
  a.image = "fw v2.bin";
  a.startUtc = "2027-01-02T03:04:05.000Z";
  a.endUtc = "2027-01-02T03:04:06.500Z";
  UnitResult b;
  b.unit = {"127.0.0.12", 9000, 2};
  b.state = UnitState::kFailed;
  b.exitCode = 3;
  b.outcome = "连接天线失败";
  // Holds a comma and double quotes on purpose: the CSV cell must be wrapped in quotes and each
  // inner quote doubled, so \"refused\" becomes \"\"refused\"\" in the expected row.
  b.detail = "lorvane-iap: could not connect to 127.0.0.12, port 9000: \"refused\"";
  b.failedStep = "connect";
  UnitResult c;
  c.unit = {"127.0.0.13", 8899, 3};
  // State, exit code and rounds keep their defaults here. The expected row shows what these mean:
  // the result reads "not started", and the exit code and rounds cells are empty rather than 0, so
  // a unit that never ran cannot be read as one that exited with 0.
  c.outcome = "not started: the fleet was interrupted";
  EXPECT_EQ(FleetCsv({a, b, c}),
            "host,port,result,exit_code,seconds,rounds,outcome,detail,image_size,image_sha256,image,start_utc,end_utc,"
            "failed_step,already_current\n"
            "127.0.0.11,8899,completed,0,1.500,2,Download Complete!,,4," + std::string(64, 'a') +
                ",fw v2.bin,2027-01-02T03:04:05.000Z,2027-01-02T03:04:06.500Z,,false\n"
            "127.0.0.12,9000,failed,3,0.000,,连接天线失败,"
            "\"lorvane-iap: could not connect to 127.0.0.12, port 9000: \"\"refused\"\"\",,,,,,connect,false\n"
            "127.0.0.13,8899,not started,,0.000,,not started: the fleet was interrupted,,,,,,,,false\n");
  const std::string table = FleetTable({a, b, c}, "fw.bin: 4 bytes, SHA-256 " + std::string(64, 'a'));
  // rfind with position 0 can match only at the very start, so this tests that the table begins
  // with the image line.
  EXPECT_EQ(table.rfind("image fw.bin: 4 bytes, SHA-256 " + std::string(64, 'a') + "\n", 0), 0u) << table;
  // A unit that was not started counts among those that did not complete: one failed and one not
  // started make the 2.
  EXPECT_NE(table.find("1 of 3 units completed, 2 did not\n"), std::string::npos) << table;
}

// Simulated units served on loopback ports of their own.
class UnitFarm {
 public:
  // Port 0 lets the system pick a free port, so farms do not collide with each other or with other
  // programs; the real number is known only after Start and is read through port(). The units are
  // held by pointer, so the object a server was built on keeps its address while the vector grows.
  explicit UnitFarm(const std::vector<sim::UnitConfig>& configs) {
    for (const sim::UnitConfig& config : configs) {
      m_units.push_back(std::make_unique<sim::Unit>(config));
      m_servers.push_back(std::make_unique<sim::TcpServer>(*m_units.back()));
      std::string error;
      EXPECT_TRUE(m_servers.back()->Start("127.0.0.1", 0, &error)) << error;
    }
  }
  // The servers are stopped while the units still exist. Member order backs this up: m_servers is
  // declared after m_units and is therefore destroyed before it.
  ~UnitFarm() {
    for (auto& server : m_servers) server->Stop();
  }
  // Gives direct access to the simulated unit while its server runs, for flash, counters and
  // preset contents. The index is its place in configs, which is also its place in HostList.
  sim::Unit& unit(size_t i) { return *m_units[i]; }
  uint16_t port(size_t i) const { return m_servers[i]->Port(); }
  size_t size() const { return m_units.size(); }
  // A host list naming every unit, with a comment and a blank line.
  std::string HostList() const {
    std::string text = "# test fleet\n\n";
    for (size_t i = 0; i < m_servers.size(); ++i) text += "127.0.0.1:" + std::to_string(port(i)) + "\n";
    return text;
  }

 private:
  std::vector<std::unique_ptr<sim::Unit>> m_units;
  std::vector<std::unique_ptr<sim::TcpServer>> m_servers;
};

// A file that cannot be opened gives an empty string, not an error. Callers count on that: a
// report can be polled before it exists, and a process that has gone shows up as an empty stat
// text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A field of a report row by its column's name.
std::string Cell(const std::string& header, const std::string& row, const std::string& column) {
  // Both lines go through the CSV parser, so a quoted comma does not shift the columns. Looking a
  // cell up by column name keeps the tests working when columns are added or moved.
  const auto names = ParseCsv(header)[0];
  const auto cells = ParseCsv(row)[0];
  for (size_t i = 0; i < names.size() && i < cells.size(); ++i) {
    if (names[i] == column) return cells[i];
  }
  // Differs from an empty cell, so a missing column or a row that is too short does not pass a
  // check for "".
  return "?";
}

// The port alone is enough, as the farm's units share one address. The result points into summary,
// which must outlive it; nullptr means the summary has no such unit.
const Json* UnitByPort(const Json& summary, uint16_t port) {
  for (const Json& unit : summary.at("units")) {
    if (unit.at("port") == port) return &unit;
  }
  return nullptr;
}

TEST(FleetProgram, EightUnitsTwoFaultyGiveSixCompletedAndTwoFailed) {
  std::vector<sim::UnitConfig> configs(8);
  const size_t faulty[] = {2, 5};
  for (size_t i : faulty) {
    configs[i].faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
    // This is where the second 64-byte piece starts. The first piece is accepted and the second
    // refused, so a faulty unit makes two write calls and ends without a complete image.
    configs[i].faults.failWriteAddr = kStart + 64;
  }
  UnitFarm farm(configs);
  ScratchDir dir;
  // 700 bytes make 11 pieces of up to 64 bytes: ten full ones cover 640 and the last holds 60.
  // With the record, a good unit takes 12 writes.
  TempImage image(700);
  const std::string hosts = dir.File("hosts.txt", farm.HostList());
  const std::string report = dir.Path("report.csv");
  ChildProcess tool;
  // One round each: the faulty units refuse the same piece every time.
  ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, {"download", image.path(), "--hosts", hosts, "--jobs", "3", "--report",
                                               report, "--json", "--verify", "--rounds", "1", "--trace",
                                               dir.Path("trace"), "--audit", dir.Path("audit.jsonl")}));
  const int code = tool.Wait(kFleetLimitMs);
  ASSERT_FALSE(tool.Killed()) << tool.Err();
  EXPECT_EQ(code, 1) << tool.Err();

  // One line per unit as it ended, then the table, on standard error.
  const std::vector<std::string> errLines = SplitLines(tool.Err());
  size_t unitLines = 0;
  // Adds a bool for each line, so unitLines counts the progress lines that begin with "[" and
  // contain "/8] ". Other diagnostics on the same stream do not disturb the count.
  for (const std::string& line : errLines) unitLines += line.rfind("[", 0) == 0 && line.find("/8] ") != std::string::npos;
  EXPECT_EQ(unitLines, 8u) << tool.Err();
  EXPECT_NE(tool.Err().find("6 of 8 units completed, 2 did not"), std::string::npos) << tool.Err();

  const Json summary = ParseJsonText(tool.Out());
  ASSERT_TRUE(summary.is_object()) << tool.Out();
  EXPECT_EQ(summary.at("completed"), 6);
  EXPECT_EQ(summary.at("not_completed"), 2);
  EXPECT_EQ(summary.at("exit_code"), 1);
  ASSERT_EQ(summary.at("units").size(), 8u);
  for (size_t i = 0; i < farm.size(); ++i) {
    SCOPED_TRACE(i);
    const bool bad = i == faulty[0] || i == faulty[1];
    // Looked up by port rather than by position, so this check does not depend on the order of the
    // units in the summary.
    const Json* unit = UnitByPort(summary, farm.port(i));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->at("result"), bad ? "failed" : "completed");
    EXPECT_EQ(unit->at("outcome"), bad ? "Write Error!" : "Download Complete!");
    EXPECT_EQ(unit->at("summary").at("image_size"), 700);
    EXPECT_EQ(unit->at("summary").at("image_sha256"), summary.at("image_sha256")) << "each unit took the image checked";
    EXPECT_EQ(farm.unit(i).ReadFlash(kStart, 700) == image.bytes(), !bad);
    const Bytes record = farm.unit(i).ReadFlash(kInfo, 8);
    EXPECT_EQ(record == Bytes(8, 0xFF), bad) << "a failed unit gets no record";
    // kProbeReads is the number of flash reads allowed without any verification. A completed unit
    // must exceed it, because --verify reads the image back; a failed one must not, as its
    // download stopped before that step.
    EXPECT_EQ(farm.unit(i).GetCounters().framesByCode[kCmdReadFlash] > kProbeReads, !bad)
        << "the good units were verified";
    EXPECT_FALSE(ReadFile(dir.Path("trace.127.0.0.1_" + std::to_string(farm.port(i)))).empty());
  }
  // The fleet's attempts are the units' added up: 6 × (11 pieces + record) + 2 × 2 pieces.
  EXPECT_EQ(summary.at("attempts").at("write").at("calls"), 6 * 12 + 2 * 2);

  const std::vector<std::string> rows = SplitLines(ReadFile(report));
  ASSERT_EQ(rows.size(), 9u) << ReadFile(report);
  EXPECT_EQ(rows[0] + "\n", FleetCsvHeader());
  size_t completed = 0;
  size_t failed = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    // A row counts only if it holds all three parts at once: completed with exit code 0, one round
    // with the final outcome, and the size followed by the checksum from the summary.
    completed += rows[i].find(",completed,0,") != std::string::npos && rows[i].find(",1,Download Complete!") != std::string::npos &&
                 rows[i].find(",700," + summary.at("image_sha256").get<std::string>()) != std::string::npos;
    failed += rows[i].find(",failed,1,") != std::string::npos && rows[i].find("Write Error!") != std::string::npos;
  }
  EXPECT_EQ(completed, 6u);
  EXPECT_EQ(failed, 2u);
  // In the host list's order, whatever order the units ended in, each row
  // saying when, with what and where it failed.
  const std::string sha = summary.at("image_sha256");
  for (size_t i = 0; i < farm.size(); ++i) {
    SCOPED_TRACE(i);
    const bool bad = i == faulty[0] || i == faulty[1];
    // Row 0 is the header, so unit i stands in row i + 1.
    const std::string& row = rows[i + 1];
    EXPECT_EQ(Cell(rows[0], row, "port"), std::to_string(farm.port(i)));
    EXPECT_EQ(Cell(rows[0], row, "image"), image.path());
    EXPECT_EQ(Cell(rows[0], row, "image_sha256"), sha);
    EXPECT_EQ(Cell(rows[0], row, "failed_step"), bad ? "piece" : "");
    EXPECT_EQ(Cell(rows[0], row, "already_current"), "false");
    const std::string start = Cell(rows[0], row, "start_utc");
    const std::string end = Cell(rows[0], row, "end_utc");
    // The form 2027-01-02T03:04:05.000Z has 24 characters. Because the width is fixed and the zone
    // is always Z, comparing the texts below also compares the times.
    EXPECT_EQ(start.size(), 24u) << start;
    EXPECT_EQ(start.back(), 'Z') << start;
    EXPECT_LE(start, end);
  }
  // One audit line a unit.
  const std::vector<std::string> audit = SplitLines(ReadFile(dir.Path("audit.jsonl")));
  ASSERT_EQ(audit.size(), 8u) << ReadFile(dir.Path("audit.jsonl"));
  for (const std::string& text : audit) {
    const Json line = ParseJsonText(text);
    ASSERT_TRUE(line.is_object()) << text;
    // The audit lines are matched by port, so nothing here assumes the order in which they were
    // appended.
    const uint16_t port = line.at("port");
    size_t i = 0;
    while (i < farm.size() && farm.port(i) != port) ++i;
    // The search stops at farm.size() when no unit has the port. This must be a fatal check, or
    // the lines below would use an index past the end.
    ASSERT_LT(i, farm.size()) << text;
    const bool bad = i == faulty[0] || i == faulty[1];
    EXPECT_FALSE(line.at("tool_version").get<std::string>().empty());
    EXPECT_FALSE(line.at("login").get<std::string>().empty());
    EXPECT_EQ(line.at("host"), "127.0.0.1");
    EXPECT_EQ(line.at("command"), "download");
    EXPECT_EQ(line.at("image_sha256"), sha);
    // Fresh units: the comparison found the image's first page unlike the flash.
    EXPECT_EQ(line.at("before"), Json({{"pages_equal", 0}, {"image_equal", false}})) << text;
    // A unit whose write was refused never had its image compared: null, not false.
    if (bad) {
      EXPECT_TRUE(line.at("after").at("image_equal").is_null()) << text;
    } else {
      EXPECT_EQ(line.at("after").at("image_equal"), true) << text;
    }
    EXPECT_EQ(line.at("result"), bad ? "failed" : "completed");
    EXPECT_EQ(line.at("outcome"), bad ? "Write Error!" : "Download Complete!");
    EXPECT_EQ(line.at("time").get<std::string>().back(), 'Z');
  }
}

// A fleet refused before its first unit: the arguments, and what the
// diagnosis says.
struct PreCheck {
  std::vector<std::string> args;
  std::string says;
};

// Each case runs as given, then with --json, which adds one summary line
// on standard output that carries the diagnosis.
void ExpectRefusedBeforeAnyUnit(const std::vector<PreCheck>& cases) {
  for (const PreCheck& c : cases) {
    SCOPED_TRACE(c.says);
    // The same arguments run twice, so the first run must leave the files as the second needs
    // them: a report created by a refused run, for instance, could change the second diagnosis.
    for (const bool json : {false, true}) {
      SCOPED_TRACE(json ? "--json" : "plain");
      std::vector<std::string> args = c.args;
      if (json) args.push_back("--json");
      ChildProcess tool;
      ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, args));
      // 2 is the exit code for a fleet refused as a whole. A fleet that ran but did not complete
      // every unit gives 1 in the tests here.
      EXPECT_EQ(tool.Wait(kFleetLimitMs), 2);
      EXPECT_NE(tool.Err().find(c.says), std::string::npos) << tool.Err();
      // Without --json only the exit code and standard error are checked; what follows needs the
      // summary line.
      if (!json) continue;
      ASSERT_EQ(SplitLines(tool.Out()).size(), 1u) << tool.Out();
      const Json summary = ParseJsonText(tool.Out());
      ASSERT_TRUE(summary.is_object()) << tool.Out();
      EXPECT_EQ(summary.at("exit_code"), 2);
      EXPECT_EQ(summary.at("link").at("type"), "fleet");
      EXPECT_NE(summary.at("outcome").get<std::string>().find(" refused"), std::string::npos) << tool.Out();
      EXPECT_NE(summary.at("detail").get<std::string>().find(c.says), std::string::npos) << tool.Out();
      // The list is present but empty: even the units named by a good host list do not appear,
      // since none was begun.
      EXPECT_TRUE(summary.at("units").empty());
    }
  }
}

// Units that need a second round beside ones that do not: every unit ends
// with its image, and the report gives each its rounds.
TEST(FleetProgram, UnitsThatNeedASecondRoundCompleteBesideTheOthers) {
  std::vector<sim::UnitConfig> configs(4);
  const size_t restarting[] = {1, 3};
  // The fault fires at frame 6 only, in the middle of the first round. Since it does not fire
  // again, the second round can finish, which gives the expected 2 rounds for units 1 and 3.
  for (size_t i : restarting) configs[i].faults[sim::Fault::kResetToApp] = sim::Trigger::AtFrames({6});
  UnitFarm farm(configs);
  ScratchDir dir;
  TempImage image(2000);
  const std::string hosts = dir.File("hosts.txt", farm.HostList());
  const std::string report = dir.Path("report.csv");
  ChildProcess tool;
  ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM,
                         {"download", image.path(), "--hosts", hosts, "--jobs", "2", "--report", report, "--json"}));
  const int code = tool.Wait(kFleetLimitMs);
  ASSERT_FALSE(tool.Killed()) << tool.Err();
  EXPECT_EQ(code, 0) << tool.Err();
  const Json summary = ParseJsonText(tool.Out());
  ASSERT_TRUE(summary.is_object()) << tool.Out();
  EXPECT_EQ(summary.at("completed"), 4);
  const std::string csv = ReadFile(report);
  for (size_t i = 0; i < farm.size(); ++i) {
    SCOPED_TRACE(i);
    const bool restarts = i == restarting[0] || i == restarting[1];
    const Json* unit = UnitByPort(summary, farm.port(i));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->at("rounds"), restarts ? 2 : 1);
    EXPECT_EQ(farm.unit(i).ReadFlash(kStart, 2000), image.bytes());
    EXPECT_EQ(farm.unit(i).ReadFlash(kInfo, 8), RecordFor(2000));
    const std::string row = "127.0.0.1," + std::to_string(farm.port(i)) + ",completed,0,";
    const size_t at = csv.find(row);
    ASSERT_NE(at, std::string::npos) << csv;
    // What remains starts with the seconds, followed by the rounds. From "1.500,2,Download" the
    // next line skips to just after the first comma and takes two characters, "2,"; including the
    // comma keeps 2 from matching 20.
    const std::string rest = csv.substr(at + row.size());
    EXPECT_EQ(rest.substr(rest.find(',') + 1, 2), restarts ? "2," : "1,") << rest;
  }
}

TEST(FleetProgram, AListOrImageFaultStopsTheFleetBeforeAnyUnit) {
  UnitFarm farm(std::vector<sim::UnitConfig>(1));
  ScratchDir dir;
  TempImage image(100);
  const std::string good = dir.File("good.txt", farm.HostList());
  // The first line names a listening unit and only the second is wrong. A fleet that started units
  // while still reading the list would reach that unit and raise its frame counter.
  const std::string bad = dir.File("bad.txt", "127.0.0.1:" + std::to_string(farm.port(0)) + "\n10.0.0.1:0\n");
  const std::string port = std::to_string(farm.port(0));
  // One unit by two names: both processes would talk to it at once.
  const std::string twoNames = dir.File("two.txt", "localhost:" + port + "\n# the same unit\n127.0.0.1:" + port + "\n");
  const std::string badHex = dir.File("bad.hex", ":020000040800F2\n:0440000000010203B7\n:00000001FF\n");
  const std::string hexDir = dir.Path("fw.hex");
  // A folder whose name ends like an image file's, so the refusal has to come from what the path
  // is and not from its ending.
  ASSERT_EQ(mkdir(hexDir.c_str(), 0700), 0);
  const std::vector<PreCheck> cases = {
      {{"download", image.path(), "--hosts", bad}, "bad.txt: line 2: '0' is not a port"},
      {{"download", image.path(), "--hosts", dir.Path("none.txt")}, "cannot read host list"},
      {{"download", dir.Path("none.bin"), "--hosts", good}, "cannot use image"},
      {{"download", image.path(), "--hosts", good, "--report", dir.Path("no/such/dir.csv")}, "cannot write report"},
      {{"download", image.path(), "--hosts", twoNames}, "line 3: 127.0.0.1:" + port + " names the same unit as line 1 (localhost:" + port + ")"},
      {{"download", image.path(), "--hosts", dir.Path("")}, "it is a directory, not a file"},
      {{"download", hexDir, "--hosts", good}, "it is a directory, not a file"},
      {{"download", badHex, "--hosts", good}, badHex + ":2: bad checksum 0xB7"},
      {{"download", dir.Path("fw.txt"), "--hosts", good}, "the image must be a raw image whose name ends in .bin"},
      {{"download", dir.File("empty.bin", ""), "--hosts", good}, "holds no bytes"},
      {{"download", image.path(), "--hosts", good, "--expect-sha256", std::string(64, '0')},
       "not the expected " + std::string(64, '0')},
      {{"download", image.path(), "--hosts", dir.File("twice.txt", "127.0.0.1:" + port + "\n127.0.0.1:" + port + "\n")},
       "line 2: 127.0.0.1:" + port + " is already listed on line 1"},
      // The folders of every output, checked before the first unit.
      {{"download", image.path(), "--hosts", good, "--trace", dir.Path("no/such/t")}, "cannot write trace file"},
      {{"download", image.path(), "--hosts", good, "--audit", dir.Path("no/such/audit.jsonl")},
       "cannot write audit log"},
      {{"download", image.path(), "--hosts", good, "--report", dir.File("old.csv", "host,port,result\n")},
       "exists; give --append to add to it"},
      {{"download", image.path(), "--hosts", good, "--report", dir.File("other.csv", "a,b\n"), "--append"},
       "is not a report of this form"},
      {{"download", image.path(), "--hosts", good, "--retry-failed", dir.Path("none.csv")}, "cannot read report"},
      {{"download", image.path(), "--hosts", good, "--retry-failed", good}, "names no host, port and result columns"},
  };
  ExpectRefusedBeforeAnyUnit(cases);
  // One check covers the whole table, each case run with and without --json: the unit did not
  // receive a single frame.
  EXPECT_EQ(farm.unit(0).GetCounters().framesHandled, 0u);
}

// Each unit's trace stops at the fleet's --trace-limit; the units go on.
TEST(FleetProgram, EveryUnitsTraceStopsAtTheLimitAndTheUnitsComplete) {
  UnitFarm farm(std::vector<sim::UnitConfig>(2));
  ScratchDir dir;
  TempImage image(3000);
  const std::string hosts = dir.File("hosts.txt", farm.HostList());
  ChildProcess tool;
  ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, {"download", image.path(), "--hosts", hosts, "--jobs", "2", "--trace",
                                               dir.Path("t"), "--trace-limit", "5K"}));
  EXPECT_EQ(tool.Wait(kFleetLimitMs), 0) << tool.Err();
  for (size_t i = 0; i < farm.size(); ++i) {
    SCOPED_TRACE(i);
    // Opened in binary mode so that the size compared below is the number of bytes in the file.
    std::ifstream in(dir.Path("t.127.0.0.1_" + std::to_string(farm.port(i))), std::ios::binary);
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 5K is 5 * 1024 = 5120 bytes. The limit includes the note that says the trace was cut, so
    // that note has to fit within it as well.
    EXPECT_LE(trace.size(), 5120u);
    EXPECT_NE(trace.find("trace cut here: it reached its limit of 5120 bytes"), std::string::npos) << trace;
    EXPECT_EQ(farm.unit(i).ReadFlash(kStart, 3000), image.bytes());
  }
}

// The report and the units' traces each need a file of their own: one file
// by any spelling would mix rows with trace lines and lose the header.
TEST(FleetProgram, OutputsThatNameOneFileAreRefusedBeforeAnyUnit) {
  UnitFarm farm(std::vector<sim::UnitConfig>(1));
  ScratchDir dir;
  TempImage image(100);
  const std::string hosts = dir.File("hosts.txt", farm.HostList());
  // A unit's trace takes the --trace prefix followed by a dot, the host, an underscore and the
  // port. The cases build this name themselves, so a change to the naming scheme has to be made
  // here too.
  const std::string unitTrace = "t.127.0.0.1_" + std::to_string(farm.port(0));
  ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0700), 0);
  // With the folder sub above, this gives two more spellings of the same trace: one through
  // sub/.., one through a link to the scratch folder. Comparing path texts would miss both.
  ASSERT_EQ(symlink(dir.Path().c_str(), dir.Path("alias").c_str()), 0);
  // A trace left by an earlier run, and a second name of it.
  ASSERT_EQ(mkdir(dir.Path("old").c_str(), 0700), 0);
  const std::string earlier = dir.File("old/" + unitTrace, "EARLIER TRACE\n");
  // A hard link shares nothing with the trace's path but the file itself, so only the identity of
  // the file can show that they are one.
  ASSERT_EQ(link(earlier.c_str(), dir.Path("old/report.csv").c_str()), 0);
  const std::string trace = dir.Path("t");
  const std::vector<PreCheck> cases = {
      {{"download", image.path(), "--hosts", hosts, "--trace", trace, "--report", dir.Path(unitTrace)},
       "--report " + dir.Path(unitTrace) + " and --trace " + trace + "." + unitTrace.substr(2) + " name the same file"},
      {{"download", image.path(), "--hosts", hosts, "--trace", trace, "--report", dir.Path("sub/../" + unitTrace)},
       "name the same file"},
      {{"download", image.path(), "--hosts", hosts, "--trace", trace, "--report", dir.Path("alias/" + unitTrace)},
       "name the same file"},
      {{"download", image.path(), "--hosts", hosts, "--trace", dir.Path("old/t"), "--report", dir.Path("old/report.csv")},
       "name the same file"},
  };
  ExpectRefusedBeforeAnyUnit(cases);
  EXPECT_EQ(farm.unit(0).GetCounters().framesHandled, 0u);
  std::ifstream in(earlier);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "EARLIER TRACE") << "nothing was written into it";
}

// The units after the first find the image changed under them: they refuse
// it before their link opens, while the first flashes the bytes it checked.
TEST(FleetProgram, AnImageChangedDuringTheRunIsRefusedNotFlashed) {
  std::vector<sim::UnitConfig> configs(2);
  configs[0].timing.writeMs = 10;  // the change lands while the first unit writes
  UnitFarm farm(configs);
  ScratchDir dir;
  // 6000 bytes are 94 pieces of 64 bytes; at 10 ms a write, the first unit stays busy for nearly a
  // second, enough time for the swap below.
  const Bytes original = ImagePattern(6000);
  const std::string image = dir.File("fw.bin", std::string(original.begin(), original.end()));
  const std::string hosts = dir.File("hosts.txt", farm.HostList());
  ChildProcess tool;
  // With one job at a time the second unit's process starts after the first has ended, and so
  // after the image was changed.
  ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, {"--hosts", hosts, "--jobs", "1", "--json", "download", image}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFleetLimitMs);
  // Five writes show that the first unit's process has already read and checked its image. The
  // deadline keeps the loop from running forever if the download never begins.
  while (farm.unit(0).GetCounters().framesByCode[kCmdWrite] < 5 && std::chrono::steady_clock::now() < deadline) {
    tool.Pump(20);
  }
  // The loop may also have ended at its deadline, so the condition is checked again before the
  // image is replaced.
  ASSERT_GE(farm.unit(0).GetCounters().framesByCode[kCmdWrite], 5u);
  const Bytes changed = ImagePattern(3000);
  // Writes the same file name again with other bytes and another length. The expected checksum
  // remains the one the fleet took at its start.
  dir.File("fw.bin", std::string(changed.begin(), changed.end()));
  EXPECT_EQ(tool.Wait(kFleetLimitMs), 1) << tool.Err();
  const Json summary = ParseJsonText(tool.Out());
  ASSERT_TRUE(summary.is_object()) << tool.Out();
  EXPECT_EQ(UnitByPort(summary, farm.port(0))->at("result"), "completed");
  EXPECT_EQ(farm.unit(0).ReadFlash(kStart, 6000), original);
  const Json* second = UnitByPort(summary, farm.port(1));
  ASSERT_NE(second, nullptr);
  // 2 is the unit's own exit code for an image it will not use; the fleet as a whole exits with 1,
  // because one of its units did not complete.
  EXPECT_EQ(second->at("exit_code"), 2);
  EXPECT_EQ(second->at("outcome"), "image refused");
  EXPECT_NE(second->at("detail").get<std::string>().find("not the expected " + summary.at("image_sha256").get<std::string>()),
            std::string::npos) << second->dump();
  EXPECT_EQ(farm.unit(1).GetCounters().framesHandled, 0u);
}

// The field's "-hotfix.bin" fleet: each unit's process used to get
// "download -hotfix.bin", print its help and exit 0, and the fleet reported
// both units completed though neither received a byte.
TEST(FleetProgram, AnImageNamedLikeAnOptionReachesTheUnitThatListensAndTheOtherFails) {
  UnitFarm farm(std::vector<sim::UnitConfig>(1));
  ScratchDir dir;
  const Bytes image = ImagePattern(700);
  dir.File("-hotfix.bin", std::string(image.begin(), image.end()));
  // Nothing listens on this port, so the second unit fails to connect. It shows that a real
  // failure is still reported beside a unit that completes.
  const uint16_t silent = loopback::UnusedPort();
  ASSERT_NE(silent, 0);
  const std::string hosts =
      dir.File("hosts.txt", farm.HostList() + "127.0.0.1:" + std::to_string(silent) + "\n");
  ChildProcess tool;
  // Must come before Start. The image is given by its bare name, which is found only from within
  // this folder.
  tool.WorkIn(dir.Path());
  // The -- ends the options, so -hotfix.bin is taken as the image. The fleet has to keep that
  // meaning when it passes the name on to the units' processes.
  ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, {"--json", "download", "--hosts", hosts, "--", "-hotfix.bin"}));
  EXPECT_EQ(tool.Wait(kFleetLimitMs), 1) << tool.Err();
  const Json summary = ParseJsonText(tool.Out());
  ASSERT_TRUE(summary.is_object()) << tool.Out() << tool.Err();
  EXPECT_EQ(summary.at("completed"), 1);
  const Json* listening = UnitByPort(summary, farm.port(0));
  ASSERT_NE(listening, nullptr);
  EXPECT_EQ(listening->at("result"), "completed");
  EXPECT_EQ(farm.unit(0).ReadFlash(kStart, 700), image);
  EXPECT_EQ(farm.unit(0).ReadFlash(kInfo, 8), RecordFor(700));
  const Json* other = UnitByPort(summary, silent);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->at("result"), "failed");
  EXPECT_EQ(other->at("exit_code"), 3);
}

// Stand-ins for a unit's process that exit 0 with every kind of account
// but the proof: none of them counts as completed.
TEST(FleetProof, AUnitCountsAsCompletedOnlyWithItsSummarysProof) {
  const std::string sha(64, 'c');
  const std::string other(64, 'd');
  struct Case {
    const char* name;
    std::string out;  // what the stand-in prints on its standard output
    int code;
    // The state expected from the exit code and the printed summary together; the rows vary one of
    // the two while the other looks right.
    UnitState state;
    const char* detail;  // part of the reason; empty when none is expected
  };
  const std::string complete = "{\"outcome\":\"Download Complete!\",\"image_sha256\":\"" + sha + "\"}";
  const Case cases[] = {
      {"proof", complete, 0, UnitState::kCompleted, ""},
      {"nothing at all", "", 0, UnitState::kFailed, "gave no summary"},
      {"the help", "Usage: lorvane-iap download [OPTIONS] IMAGE", 0, UnitState::kFailed, "gave no summary"},
      {"a summary cut short", "{\"outcome\":\"Download Complete!\",\"image_sha", 0, UnitState::kFailed,
       "gave no summary"},
      {"another outcome", "{\"outcome\":\"Write finished!\",\"image_sha256\":\"" + sha + "\"}", 0,
       UnitState::kFailed, "its outcome is 'Write finished!', not Download Complete!"},
      {"another image", "{\"outcome\":\"Download Complete!\",\"image_sha256\":\"" + other + "\"}", 0,
       UnitState::kFailed, "names the image dddd"},
      {"no image", "{\"outcome\":\"Download Complete!\"}", 0, UnitState::kFailed, "names the image (none)"},
      {"proof but a failing exit", complete, 1, UnitState::kFailed, ""},
      {"interrupted", complete, 130, UnitState::kAborted, ""},
  };
  ScratchDir dir;
  std::string script = "#!/bin/sh\ncase \"$4\" in\n";
  FleetPlan plan;
  plan.imageSha256 = sha;
  plan.jobs = 4;
  // Each case gets a port of its own, from 1000 upwards, and a file with its output. Case 2, for
  // example, has port 1002 and the file out1002. Keeping the output in files avoids quoting the
  // JSON for the shell.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string port = std::to_string(1000 + i);
    const std::string file = dir.File("out" + port, cases[i].out);
    script += "  " + port + ") cat '" + file + "'; exit " + std::to_string(cases[i].code) + ";;\n";
    plan.units.push_back({"127.0.0.1", static_cast<int32_t>(1000 + i), static_cast<int32_t>(i + 1)});
  }
  script += "esac\nexit 99\n";
  plan.program = dir.File("unit.sh", script);
  // The fleet starts plan.program directly, so the script must be executable.
  ASSERT_EQ(chmod(plan.program.c_str(), 0700), 0);
  // Runs the fleet inside the test process; only the units are child processes. The progress
  // callback does nothing, as the returned results are what is checked.
  const std::vector<UnitResult> results = RunFleet(plan, [](const UnitResult&, size_t, size_t) {}, nullptr);
  ASSERT_EQ(results.size(), std::size(cases));
  // Results come back in the order of plan.units although four jobs run at once, so index i names
  // the same case in both arrays.
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(results[i].exitCode, cases[i].code);
    // Compares the names rather than the enum values, so a failure prints readable words.
    EXPECT_EQ(UnitStateName(results[i].state), std::string(UnitStateName(cases[i].state)));
    // An empty expected detail is found at position 0 of any text, so those rows leave the detail
    // unchecked.
    EXPECT_NE(results[i].detail.find(cases[i].detail), std::string::npos) << results[i].detail;
  }
}

TEST(FleetReport, CsvCellsThatASpreadsheetWouldTakeForFormulasStayText) {
  struct Case {
    const char* host;
    const char* outcome;
    const char* detail;
    const char* row;
  };
  // A leading =, +, - or @ gets an apostrophe in front; the same characters further inside do not,
  // as a=b and 1-2 show. The two protections combine: -x, y first becomes '-x, y and is then
  // wrapped in quotes for its comma. Host, outcome and detail are all treated this way.
  const Case cases[] = {
      {"-2-3", "=1+1", "@SUM(A1)", "'-2-3,8899,failed,1,0.000,,'=1+1,'@SUM(A1),,,,,,,false\n"},
      {"unit", "+cmd", "-x, y", "unit,8899,failed,1,0.000,,'+cmd,\"'-x, y\",,,,,,,false\n"},
      {"unit", "a=b", "1-2", "unit,8899,failed,1,0.000,,a=b,1-2,,,,,,,false\n"},
  };
  for (const Case& c : cases) {
    UnitResult r;
    r.unit = {c.host, 8899, 1};
    r.state = UnitState::kFailed;
    r.exitCode = 1;
    r.outcome = c.outcome;
    r.detail = c.detail;
    const std::string csv = FleetCsv({r});
    // Drops the header by cutting after the first newline, so the row is compared whole, including
    // its own line end.
    EXPECT_EQ(csv.substr(csv.find('\n') + 1), c.row);
  }
}

TEST(FleetHostList, EchoesControlBytesOfABadLineAsEscapes) {
  std::vector<FleetUnit> units;
  std::string error;
  // The same input byte is tried on both paths that quote it: here in the port, below in the host
  // name. In each message it must come out as the four visible characters \x1B.
  EXPECT_FALSE(ParseHostList("10.0.0.1:\x1b[2J\n", 8899, &units, &error));
  EXPECT_EQ(error, "line 1: '\\x1B[2J' is not a port from 1 to 65535");
  EXPECT_FALSE(ParseHostList("\x1b[H4of4\n", 8899, &units, &error));
  EXPECT_EQ(error, "line 1: '\\x1B[H4of4' is not a host name or IPv4 address");
}

// A report or trace that names an input, by its own name, another link to it
// or a planted link elsewhere, is refused before any unit starts and leaves
// every file as it was.
TEST(FleetProgram, OutputsThatWouldOverwriteAnInputAreRefused) {
  UnitFarm farm(std::vector<sim::UnitConfig>(1));
  ScratchDir dir;
  TempImage image(100);
  const std::string port = std::to_string(farm.port(0));
  const std::string hosts = dir.File("hosts.txt", farm.HostList());
  // The unit's trace would be "t.127.0.0.1_PORT": a host list by that name.
  const std::string traceNamedHosts = dir.File("t.127.0.0.1_" + port, farm.HostList());
  const std::string imageLink = dir.Path("fw-link.bin");
  // This link could be refused for two reasons, as a symbolic link or as the image. The expected
  // message names the image, so the comparison with the inputs has to come first.
  ASSERT_EQ(symlink(image.path().c_str(), imageLink.c_str()), 0);
  const std::string victim = dir.File("victim.txt", "keep me\n");
  const std::string planted = dir.Path("planted.csv");
  // This link leads to a file that is no input of the run, so only the rule against symbolic links
  // can refuse it. The contents of victim.txt are checked at the end, since opening the output
  // through the link would have emptied it.
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  const std::vector<PreCheck> cases = {
      {{"download", image.path(), "--hosts", hosts, "--report", image.path()}, "--report " + image.path() + " is the image"},
      {{"download", image.path(), "--hosts", hosts, "--report", imageLink}, "is the image " + image.path()},
      {{"download", image.path(), "--hosts", hosts, "--report", hosts}, "is the host list " + hosts},
      {{"download", image.path(), "--hosts", traceNamedHosts, "--trace", dir.Path("t")}, "--trace " + traceNamedHosts + " is the host list"},
      {{"download", image.path(), "--hosts", hosts, "--report", planted}, "cannot write report " + planted + ": it is a symbolic link"},
  };
  ExpectRefusedBeforeAnyUnit(cases);
  EXPECT_EQ(farm.unit(0).GetCounters().framesHandled, 0u);
  // A refusal alone would not show that nothing was opened for writing beforehand, so the inputs
  // are compared with their original contents.
  EXPECT_EQ(ReadFile(image.path()), std::string(image.bytes().begin(), image.bytes().end()));
  EXPECT_EQ(ReadFile(hosts), farm.HostList());
  EXPECT_EQ(ReadFile(traceNamedHosts), farm.HostList());
  EXPECT_EQ(ReadFile(victim), "keep me\n");
}

TEST(FleetProgram, AHostListLineWithTerminalEscapesIsEchoedEscaped) {
  ScratchDir dir;
  TempImage image(100);
  // The bad line holds escape sequences that clear the screen and then a text that reads like a
  // fleet's success line. Echoed raw, it could replace the real diagnosis on a terminal.
  const std::string hosts = dir.File("hosts.txt", "127.0.0.1\n\x1b[2J\x1b[H4 of 4 units completed\n");
  ChildProcess tool;
  ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, {"download", image.path(), "--hosts", hosts}));
  EXPECT_EQ(tool.Wait(kFleetLimitMs), 2);
  EXPECT_NE(tool.Err().find("line 2: '\\x1B[2J\\x1B[H4 of 4 units completed' is not a host name"), std::string::npos)
      << tool.Err();
  EXPECT_EQ(tool.Err().find('\x1b'), std::string::npos) << "no raw escape reaches the terminal";
}

// The processes whose parent is parent, from the kernel's process list.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = readdir(proc)) {
    // atoi gives 0 for names that do not begin with a number, such as self or meminfo, and the
    // next line skips them.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const size_t close = stat.rfind(')');
    // The process may have ended since its folder was listed. ReadFile then gives an empty text
    // without a parenthesis, and the entry is passed over.
    if (close == std::string::npos) continue;
    // For "12 (a) b) S 77 ..." reading starts after the last parenthesis, so the state is S and
    // the parent 77, whatever the name contains.
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(pid);
  }
  closedir(proc);
  return children;
}

// Ended: no longer in the list, or a zombie that nobody reaped yet.
bool Ended(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  // The npos test must come first. A process that is gone leaves an empty text and counts as
  // ended; for one still listed, the three characters after the name must be exactly a blank, Z
  // and a blank.
  return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

// Where the open descriptors of a process lead.
std::vector<std::string> OpenFilesOf(pid_t pid) {
  std::vector<std::string> targets;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (fds == nullptr) return targets;
  while (const dirent* entry = readdir(fds)) {
    char target[4096];
    // readlink does not end its result with a zero byte, so the text is built from the returned
    // length. The entries . and .. are not links, give -1 and are left out.
    const ssize_t n = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target);
    if (n > 0) targets.emplace_back(target, static_cast<size_t>(n));
  }
  closedir(fds);
  return targets;
}

// A fleet killed with SIGKILL has no turn to stop its units: they must go
// with it, within a second, and the report must keep the rows of the units
// that had ended. The units run with only their standard streams from the
// fleet: a descriptor left open by whoever started the fleet stays there.
TEST(FleetProgram, AKilledFleetTakesItsUnitsAlongAndKeepsTheRowsOfThoseThatEnded) {
  std::vector<sim::UnitConfig> configs(4);
  // Units 0 and 1 run at full speed and end early, while 2 and 3 are still writing when the fleet
  // is killed. That provides both kinds: rows to keep and processes to take along.
  for (size_t i : {2, 3}) configs[i].timing.writeMs = 10;  // about 4 s for the image below
  UnitFarm farm(configs);
  ScratchDir dir;
  TempImage image(24000);
  const std::string hosts = dir.File("hosts.txt", farm.HostList());
  const std::string report = dir.Path("report.csv");
  const std::string marker = dir.File("left-open.txt", "x");
  const int leftOpen = open(marker.c_str(), O_RDONLY);  // without close-on-exec, on purpose
  ASSERT_GE(leftOpen, 0);
  ChildProcess tool;
  const bool started = tool.Start(LORVANE_IAP_PROGRAM, {"--hosts", hosts, "--jobs", "4", "--report", report, "--json",
                                                        "download", image.path()});
  // The started program has its own copy of the descriptor by now, so closing it here changes
  // nothing for the fleet.
  close(leftOpen);
  ASSERT_TRUE(started);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFleetLimitMs);
  auto writes = [&](size_t i) { return farm.unit(i).GetCounters().framesByCode[kCmdWrite]; };
  // Three lines are the header and the rows of the two fast units. Five writes on both slow units
  // show that they are past connecting and in the middle of the image.
  while ((SplitLines(ReadFile(report)).size() < 3 || writes(2) < 5 || writes(3) < 5) &&
         std::chrono::steady_clock::now() < deadline) {
    tool.Pump(20);
  }
  ASSERT_EQ(SplitLines(ReadFile(report)).size(), 3u) << ReadFile(report) << tool.Err();
  // Has to be read before the kill. Once the fleet is gone, its children get another parent and
  // can no longer be found by this pid.
  const std::vector<pid_t> units = ChildrenOf(tool.Pid());
  ASSERT_EQ(units.size(), 2u) << "the two slow units are still writing";
  for (const pid_t unit : units) {
    for (const std::string& file : OpenFilesOf(unit)) EXPECT_NE(file, marker) << "unit process " << unit;
  }

  ASSERT_EQ(kill(tool.Pid(), SIGKILL), 0);
  // Collects the killed fleet first, so the second allowed to its units is counted from when it
  // has really ended.
  tool.Wait(kFleetLimitMs);
  const auto killed = testsupport::Clock::now();
  auto allEnded = [&] {
    for (const pid_t unit : units) {
      if (!Ended(unit)) return false;
    }
    return true;
  };
  while (!allEnded() && testsupport::MsSince(killed) < 1000) tool.Pump(10);
  EXPECT_TRUE(allEnded()) << "a unit process outlived its fleet by a second";
  for (size_t i : {2, 3}) {
    // A full image takes 24000 / 64 = 375 writes, so a lower count proves that the unit's process
    // stopped early.
    EXPECT_LT(writes(i), 24000u / 64) << "stopped long before the end";
    // The record was not written, so the unit is not marked as holding a complete image.
    EXPECT_EQ(farm.unit(i).ReadFlash(kInfo, 8), Bytes(8, 0xFF));
  }
  const std::vector<std::string> rows = SplitLines(ReadFile(report));
  ASSERT_EQ(rows.size(), 3u) << ReadFile(report);
  EXPECT_EQ(rows[0] + "\n", FleetCsvHeader());
  for (size_t i : {0, 1}) {
    const std::string row = "127.0.0.1," + std::to_string(farm.port(i)) + ",completed,0,";
    // Rows are added as units end, and which of the two fast ones ended first is not fixed, so
    // either row may be the right one.
    EXPECT_TRUE(rows[1].rfind(row, 0) == 0 || rows[2].rfind(row, 0) == 0) << row;
  }
}

// The parent keeps two pipes a running unit: a soft limit too low for them
// is raised to the hard one, and a hard limit too low refuses the fleet
// before any unit, saying how many jobs fit.
TEST(FleetProgram, JobsBeyondTheDescriptorLimitRaiseItOrAreRefused) {
  struct Case {
    // -S -n lowers only the soft limit, which a process may raise again up to the hard one. Plain
    // -n lowers both, and then there is no room left to raise it.
    const char* limit;  // the shell's ulimit options
    int code;
    const char* says;
  };
  const Case cases[] = {
      {"-S -n 16", 0, "8 of 8 units completed"},
      {"-n 16", 2, "--jobs 8: 8 units at once need 24 more open files than this system allows"},
      {"-p 20", 2, "--jobs 8: 8 units at once need 24 processes, and this user may have 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    UnitFarm farm(std::vector<sim::UnitConfig>(8));
    ScratchDir dir;
    TempImage image(100);
    const std::string hosts = dir.File("hosts.txt", farm.HostList());
    ChildProcess tool;
    // The shell takes the program as $0 and the rest as \"$@\", so no argument needs quoting. exec
    // replaces the shell with the program: the limits stay in force and the exit code is the
    // program's own. The farm runs in the test process and keeps its normal limits.
    ASSERT_TRUE(tool.Start("/bin/sh", {"-c", std::string("ulimit ") + c.limit + " && exec \"$0\" \"$@\"",
                                       LORVANE_IAP_PROGRAM, "--hosts", hosts, "--jobs", "8", "download",
                                       image.path()}));
    EXPECT_EQ(tool.Wait(kFleetLimitMs), c.code) << tool.Err();
    // Without --json the table is the fleet's output, diagnoses its errors.
    EXPECT_NE((tool.Out() + tool.Err()).find(c.says), std::string::npos) << tool.Out() << tool.Err();
    size_t touched = 0;
    // Counts the units that received at least one frame. It is eight or none: a refusal halfway
    // through the fleet would show as a number in between.
    for (size_t i = 0; i < farm.size(); ++i) touched += farm.unit(i).GetCounters().framesHandled > 0;
    EXPECT_EQ(touched, c.code == 0 ? 8u : 0u);
  }
}

// Waits until units [0, count) each wrote at least `pieces` pieces, or the limit.
bool WaitUntilWriting(UnitFarm& farm, size_t count, uint64_t pieces, ChildProcess& tool) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFleetLimitMs);
  auto writing = [&] {
    // Looks at the first count units only, so callers pass their --jobs value: those units are
    // started first, and later ones have nothing to show yet.
    for (size_t i = 0; i < count; ++i) {
      if (farm.unit(i).GetCounters().framesByCode[kCmdWrite] < pieces) return false;
    }
    return true;
  };
  while (!writing() && std::chrono::steady_clock::now() < deadline) tool.Pump(20);
  // Asks once more, since the loop may have ended at the deadline. False then stops the caller
  // before it sends a signal at the wrong moment.
  return writing();
}

// What a unit's flash says after a fleet: the image and its record, or
// nothing written at all.
void ExpectCompleteOrUntouched(sim::Unit& unit, const TempImage& image, bool started) {
  if (started) {
    EXPECT_EQ(unit.ReadFlash(kStart, static_cast<uint32_t>(image.bytes().size())), image.bytes());
    EXPECT_EQ(unit.ReadFlash(kInfo, 8), RecordFor(static_cast<uint32_t>(image.bytes().size())));
  } else {
    // Says more than unchanged flash would: the unit was not even spoken to.
    EXPECT_EQ(unit.GetCounters().framesHandled, 0u);
    EXPECT_EQ(unit.ReadFlash(kInfo, 8), Bytes(8, 0xFF));
  }
}

constexpr char kStopping[] = "stopping: no further unit starts; ";
// Also serves as a sign in the second-signal test: once this text is on standard error, the first
// signal has been handled.
constexpr char kAgain[] = "Interrupt again (Ctrl-C) to abort them.";

// Ctrl-C, a service manager's stop and a closed terminal stop a fleet alike.
class FleetStopSignal : public ::testing::TestWithParam<int> {};
// The generator turns the signals into INT, TERM and HUP, so a failing test shows its signal by
// name instead of by its position in the list.
INSTANTIATE_TEST_SUITE_P(Signals, FleetStopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The first signal starts no further unit and lets the running ones finish:
// a unit stopped mid-image would sit in its bootloader.
TEST_P(FleetStopSignal, TheFirstLetsTheRunningUnitsFinishAndStartsNoMore) {
  std::vector<sim::UnitConfig> configs(3);
  for (sim::UnitConfig& config : configs) config.timing.writeMs = 10;  // about 2 s for the image below
  UnitFarm farm(configs);
  ScratchDir dir;
  TempImage image(12000);
  const std::string hosts = dir.File("hosts.txt", farm.HostList());
  ChildProcess tool;
  ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, {"--hosts", hosts, "--jobs", "2", "--json", "download", image.path()}));
  // Both running units must be in the middle of their image. A signal sent earlier could arrive
  // before the second had started, and the count of 2 in the expected message would be wrong.
  ASSERT_TRUE(WaitUntilWriting(farm, 2, 5, tool));
  ASSERT_EQ(kill(tool.Pid(), GetParam()), 0);
  const int code = tool.Wait(kFleetLimitMs);
  ASSERT_FALSE(tool.Killed()) << tool.Err();
  // 130 is 128 + 2, the usual shell code for SIGINT. It is expected for SIGTERM and SIGHUP as
  // well, so the code says that the fleet was interrupted, not by which signal.
  EXPECT_EQ(code, 130) << tool.Err();
  EXPECT_NE(tool.Err().find(std::string(kStopping) + "2 still running finish their download. " + kAgain),
            std::string::npos)
      << tool.Err();
  const Json summary = ParseJsonText(tool.Out());
  ASSERT_TRUE(summary.is_object()) << tool.Out();
  for (size_t i = 0; i < farm.size(); ++i) {
    SCOPED_TRACE(i);
    const Json* unit = UnitByPort(summary, farm.port(i));
    ASSERT_NE(unit, nullptr);
    // With two jobs, units 0 and 1 hold both places when the signal comes. Unit 2 would have been
    // next and must not start.
    EXPECT_EQ(unit->at("result"), i < 2 ? "completed" : "not started");
    ExpectCompleteOrUntouched(farm.unit(i), image, i < 2);
  }
}

// The second signal aborts the running units as a single download's Ctrl-C does.
TEST_P(FleetStopSignal, TheSecondAbortsTheRunningUnits) {
  std::vector<sim::UnitConfig> configs(3);
  for (sim::UnitConfig& config : configs) config.timing.writeMs = 10;  // about 4 s for the image below
  UnitFarm farm(configs);
  ScratchDir dir;
  // 375 pieces at 10 ms give nearly 4 s, twice the time of the test above, because two signals
  // have to fit in while the units still write.
  TempImage image(24000);
  const std::string hosts = dir.File("hosts.txt", farm.HostList());
  ChildProcess tool;
  ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, {"--hosts", hosts, "--jobs", "2", "--json", "download", image.path()}));
  ASSERT_TRUE(WaitUntilWriting(farm, 2, 5, tool));
  ASSERT_EQ(kill(tool.Pid(), GetParam()), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFleetLimitMs);
  while (tool.Err().find(kAgain) == std::string::npos && std::chrono::steady_clock::now() < deadline) tool.Pump(20);
  // The second signal may go out only after the first was answered. Two equal signals that are
  // pending together can merge into one, and the fleet would then see just the first.
  ASSERT_NE(tool.Err().find(kAgain), std::string::npos) << tool.Err();
  ASSERT_EQ(kill(tool.Pid(), GetParam()), 0);
  const int code = tool.Wait(kFleetLimitMs);
  ASSERT_FALSE(tool.Killed()) << tool.Err();
  EXPECT_EQ(code, 130) << tool.Err();
  EXPECT_NE(tool.Err().find("aborting the 2 running units at their next check"), std::string::npos) << tool.Err();

  const Json summary = ParseJsonText(tool.Out());
  ASSERT_TRUE(summary.is_object()) << tool.Out();
  auto writes = [&](size_t i) { return farm.unit(i).GetCounters().framesByCode[kCmdWrite]; };
  for (size_t i = 0; i < 2; ++i) {
    const Json* unit = UnitByPort(summary, farm.port(i));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->at("result"), "aborted");
    EXPECT_EQ(unit->at("exit_code"), 130);
    EXPECT_EQ(unit->at("outcome"), "已终止...");
    // 24000 / 64 = 375 writes would be the whole image.
    EXPECT_LT(writes(i), 24000u / 64) << "stopped at its next check, long before the end";
    EXPECT_EQ(farm.unit(i).ReadFlash(kInfo, 8), Bytes(8, 0xFF));
  }
  EXPECT_EQ(UnitByPort(summary, farm.port(2))->at("result"), "not started");
  EXPECT_EQ(farm.unit(2).GetCounters().framesHandled, 0u);
}

// Forty units ten at a time, Ctrl-C once the first ten write: every unit
// that was started ends with its image and record, every other is
// untouched, and the report lists them all in the host list's order.
TEST(FleetProgram, ACtrlCOnFortyUnitsLeavesEveryStartedUnitCompleteAndTheRestUntouched) {
  std::vector<sim::UnitConfig> configs(40);
  for (sim::UnitConfig& config : configs) config.timing.writeMs = 10;  // about 1.5 s a unit
  UnitFarm farm(configs);
  ScratchDir dir;
  TempImage image(9000);
  const std::string hosts = dir.File("hosts.txt", farm.HostList());
  const std::string report = dir.Path("report.csv");
  ChildProcess tool;
  ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, {"--hosts", hosts, "--jobs", "10", "--report", report, "--json",
                                               "download", image.path()}));
  ASSERT_TRUE(WaitUntilWriting(farm, 10, 3, tool));
  ASSERT_EQ(kill(tool.Pid(), SIGINT), 0);
  const int code = tool.Wait(kFleetLimitMs);
  ASSERT_FALSE(tool.Killed()) << tool.Err();
  EXPECT_EQ(code, 130) << tool.Err();
  const Json summary = ParseJsonText(tool.Out());
  ASSERT_TRUE(summary.is_object()) << tool.Out();
  size_t started = 0;
  for (size_t i = 0; i < farm.size(); ++i) {
    SCOPED_TRACE(i);
    // How many units had started when the signal arrived depends on timing, so the unit itself is
    // asked. Whatever its frame counter says, the summary must agree: any contact means completed,
    // none means not started.
    const bool touched = farm.unit(i).GetCounters().framesHandled > 0;
    started += touched;
    const Json* unit = UnitByPort(summary, farm.port(i));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->at("result"), touched ? "completed" : "not started");
    ExpectCompleteOrUntouched(farm.unit(i), image, touched);
  }
  // Ten units were seen writing before the signal, so at least ten must have been started.
  EXPECT_GE(started, 10u);
  EXPECT_LT(started, 40u) << "the interrupt came while the first units ran";
  EXPECT_EQ(summary.at("completed"), started);
  const std::vector<std::string> rows = SplitLines(ReadFile(report));
  // The header and 40 rows: the units that were not started are listed too.
  ASSERT_EQ(rows.size(), 41u) << ReadFile(report);
  for (size_t i = 0; i < farm.size(); ++i) {
    EXPECT_EQ(rows[i + 1].rfind("127.0.0.1," + std::to_string(farm.port(i)) + ",", 0), 0u) << rows[i + 1];
  }
}

// A fleet run by the tool; the summary it printed.
Json RunFleetTool(const std::vector<std::string>& args, int wantCode, std::string* err = nullptr) {
  ChildProcess tool;
  // These checks are the non-fatal kind because a fatal one needs a function that returns nothing.
  // A failed start is therefore reported and the function goes on to its end.
  EXPECT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, args));
  const int code = tool.Wait(kFleetLimitMs);
  EXPECT_FALSE(tool.Killed()) << tool.Err();
  EXPECT_EQ(code, wantCode) << tool.Err();
  if (err != nullptr) *err = tool.Err();
  // Only runs with --json print a summary to parse. Callers that expect a plain refusal ignore the
  // result and look at err instead.
  return ParseJsonText(tool.Out());
}


TEST(FleetProgram, WavesStopAtAFailedCanaryOrAtTheFailureLimit) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<size_t> faulty;
    size_t units;
    std::vector<const char*> results;  // each unit's, in list order
    const char* notStartedWhy;
  };
  const char* ok = "completed";
  const char* bad = "failed";
  const char* none = "not started";
  // The fourth row turns the percentage into a count: 50% of 4 units is 2, so two failures stop
  // the fleet and units 2 and 3 stay untouched. In the third row unit 4 is faulty as well but is
  // not reached, because the limit of 2 was met at unit 2. In the last row two failures stay below
  // the limit of 3, and all four units run.
  const Case cases[] = {
      {"a canary fails", {"--canary", "2", "--jobs", "4"}, {1}, 6, {ok, bad, none, none, none, none},
       "not started: a canary unit did not complete"},
      {"the canaries complete", {"--canary", "2", "--jobs", "4"}, {4}, 6, {ok, ok, ok, ok, bad, ok}, ""},
      {"two failures", {"--max-failures", "2"}, {1, 2, 4}, 6, {ok, bad, bad, none, none, none},
       "not started: 2 units did not complete, the --max-failures limit"},
      {"half of four", {"--max-failures", "50%"}, {0, 1}, 4, {bad, bad, none, none},
       "not started: 2 units did not complete, the --max-failures limit"},
      {"a limit not reached", {"--max-failures", "3", "--jobs", "2"}, {0, 3}, 4, {bad, ok, ok, bad}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<sim::UnitConfig> configs(c.units);
    for (size_t i : c.faulty) {
      configs[i].faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
      // The second 64-byte piece is refused, so a faulty unit has been contacted and counts as
      // started and failed, unlike one that was held back.
      configs[i].faults.failWriteAddr = kStart + 64;
    }
    UnitFarm farm(configs);
    ScratchDir dir;
    TempImage image(600);
    const std::string report = dir.Path("report.csv");
    std::vector<std::string> args = {"--hosts", dir.File("hosts.txt", farm.HostList()), "--json", "--rounds", "1",
                                     "--report", report};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"download", image.path()});
    // Each row has at least one unit that does not complete, so the exit code is 1 throughout,
    // whether or not the fleet stopped early.
    const Json summary = RunFleetTool(args, 1);
    ASSERT_TRUE(summary.is_object());
    for (size_t i = 0; i < c.units; ++i) {
      SCOPED_TRACE(i);
      const Json* unit = UnitByPort(summary, farm.port(i));
      ASSERT_NE(unit, nullptr);
      EXPECT_EQ(unit->at("result"), c.results[i]);
      // Compared as std::string, so that the text decides and not the address of the literal.
      const bool notStarted = std::string(c.results[i]) == none;
      if (notStarted) EXPECT_EQ(unit->at("outcome"), c.notStartedWhy);
      EXPECT_EQ(farm.unit(i).GetCounters().framesHandled > 0, !notStarted);
    }
    // Canaries end before any other unit starts.
    const std::vector<std::string> rows = SplitLines(ReadFile(report));
    ASSERT_EQ(rows.size(), c.units + 1);
    // Only the canary rows have this as their first option. They allow four jobs with two
    // canaries, so free places exist during the first wave and must remain empty.
    if (c.options[0] == std::string("--canary")) {
      std::string lastCanaryEnd;
      // Rows 1 and 2 are the two canaries. The times have a fixed width in UTC, so the greater
      // text is the later time.
      for (size_t i = 1; i <= 2; ++i) lastCanaryEnd = std::max(lastCanaryEnd, Cell(rows[0], rows[i], "end_utc"));
      for (size_t i = 3; i < rows.size(); ++i) {
        const std::string start = Cell(rows[0], rows[i], "start_utc");
        // A unit that was not started has no start time, and an empty text would compare as
        // earlier than any canary's end.
        if (!start.empty()) EXPECT_LE(lastCanaryEnd, start) << rows[i];
      }
    }
  }
}

// --retry-failed runs exactly the units an earlier report lists as not
// completed; --append adds to a report, which is otherwise refused.
TEST(FleetProgram, RetryFailedRunsExactlyTheUnitsNotCompletedAndAppendAddsRows) {
  std::vector<sim::UnitConfig> configs(4);
  configs[1].faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
  configs[1].faults.failWriteAddr = kStart + 64;
  UnitFarm farm(configs);
  ScratchDir dir;
  TempImage image(600);
  const std::string hosts = dir.File("hosts.txt", farm.HostList());
  const std::string first = dir.Path("first.csv");
  const std::string second = dir.Path("second.csv");
  // A snapshot of the frame counters, which keep counting across runs because the farm stays up.
  // Comparing two snapshots shows which units a run contacted.
  auto frames = [&] {
    std::vector<uint64_t> handled;
    for (size_t i = 0; i < farm.size(); ++i) handled.push_back(farm.unit(i).GetCounters().framesHandled);
    return handled;
  };
  // Unit 1 fails; the limit leaves units 2 and 3 not started.
  RunFleetTool({"--hosts", hosts, "--json", "--rounds", "1", "--max-failures", "1", "--report", first, "download",
                image.path()},
               1);
  const std::vector<uint64_t> afterFirst = frames();
  EXPECT_EQ(afterFirst[2], 0u);
  const Json retried = RunFleetTool({"--hosts", hosts, "--json", "--rounds", "1", "--retry-failed", first, "--report",
                                     second, "download", image.path()},
                                    1);
  ASSERT_TRUE(retried.is_object());
  ASSERT_EQ(retried.at("units").size(), 3u) << "units 1, 2 and 3";
  const std::vector<uint64_t> afterRetry = frames();
  // Unit 0 is in the host list of both runs, so an unchanged counter shows that the report, and
  // not the list alone, decided who ran.
  EXPECT_EQ(afterRetry[0], afterFirst[0]) << "the completed unit is not touched again";
  // Unit 1 had failed, units 2 and 3 had not been started. Both states count as not completed and
  // are tried again.
  for (size_t i : {1, 2, 3}) EXPECT_GT(afterRetry[i], afterFirst[i]) << i;
  for (size_t i : {2, 3}) EXPECT_EQ(farm.unit(i).ReadFlash(kStart, 600), image.bytes());

  std::string err;
  // Reading the failed units from a report and writing the new rows over it would lose them, so
  // one file in both roles is refused without --append.
  RunFleetTool({"--hosts", hosts, "--retry-failed", second, "--report", second, "download", image.path()}, 2, &err);
  EXPECT_NE(err.find("writing it would destroy the previous report"), std::string::npos) << err;
  RunFleetTool({"--hosts", hosts, "--retry-failed", second, "--report", first, "download", image.path()}, 2, &err);
  EXPECT_NE(err.find("exists; give --append"), std::string::npos) << err;
  EXPECT_EQ(frames(), afterRetry) << "refused before any unit";
  // Only unit 1 is left; its row is added to the first report, on a line
  // of its own even where the report was cut off mid-line.
  const std::string firstText = ReadFile(first);
  ASSERT_EQ(firstText.back(), '\n');
  // Removes only the final newline, as if the report had been cut off there. The run below must
  // add the newline before its own row.
  std::ofstream(first, std::ios::binary | std::ios::trunc) << firstText.substr(0, firstText.size() - 1);
  const Json last = RunFleetTool({"--hosts", hosts, "--json", "--rounds", "1", "--retry-failed", second, "--report",
                                  first, "--append", "download", image.path()},
                                 1);
  ASSERT_EQ(last.at("units").size(), 1u);
  EXPECT_EQ(last.at("units")[0].at("port"), farm.port(1));
  const std::vector<std::string> rows = SplitLines(ReadFile(first));
  // The header, four rows of the first run and one appended row. Without the restored line end the
  // new row would run into the fourth and only five lines would be left.
  ASSERT_EQ(rows.size(), 6u) << ReadFile(first);
  EXPECT_EQ(rows[5].rfind("127.0.0.1," + std::to_string(farm.port(1)) + ",failed,", 0), 0u) << rows[5];

  // A report of units that all completed leaves nothing to do.
  const std::vector<uint64_t> beforeNothing = frames();
  std::string done = FleetCsvHeader();
  // These rows hold only host, port and result and leave out the other columns of the header, so a
  // retry needs no more than that from a report.
  for (size_t i = 0; i < farm.size(); ++i) done += "127.0.0.1," + std::to_string(farm.port(i)) + ",completed\n";
  const Json nothing = RunFleetTool(
      {"--hosts", hosts, "--json", "--retry-failed", dir.File("done.csv", done), "download", image.path()}, 0, &err);
  EXPECT_NE(err.find("lists every unit as completed: nothing to retry"), std::string::npos) << err;
  EXPECT_TRUE(nothing.at("units").empty());
  // The exit code is 0 and no unit receives a frame: having nothing to retry counts as success.
  EXPECT_EQ(frames(), beforeNothing);
  // A fleet refused for another output leaves no new report behind.
  const std::string unwritten = dir.Path("unwritten.csv");
  RunFleetTool({"--hosts", hosts, "--report", unwritten, "--trace", dir.Path("no/such/t"), "download", image.path()},
               2);
  // The report itself could have been created here; only the trace folder is missing. An empty
  // report left behind would block the next run, which refuses an existing file without --append.
  EXPECT_FALSE(platform::InspectPath(unwritten.c_str()).exists);
}

// A re-run of a fleet writes only what differs on each unit, and the report
// says which units held the image already; --full writes them all again.
TEST(FleetProgram, ARerunWritesOnlyWhatDiffersAndReportsTheUnitsAlreadyCurrent) {
  UnitFarm farm(std::vector<sim::UnitConfig>(3));
  ScratchDir dir;
  TempImage image(3000);
  Bytes lastDiffers = image.bytes();
  // Changes one bit of the last byte. The image covers three pages, so the first two still match
  // and only the third has to be written.
  lastDiffers[2999] ^= 0x01;
  // Unit 0 holds the image, unit 1 all of it but its last byte, unit 2 nothing.
  const Bytes* held[] = {&image.bytes(), &lastDiffers};
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(farm.unit(i).PokeFlash(kStart, *held[i]));
    // Unit 1 gets the same record as unit 0 although its flash differs, so the record alone cannot
    // tell which of them is current; the contents must be compared.
    ASSERT_TRUE(farm.unit(i).PokeFlash(kInfo, RecordFor(3000)));
  }
  const std::string hosts = dir.File("hosts.txt", farm.HostList());
  struct Run {
    const char* what;
    bool full;
    const char* current[3];  // already_current of each unit in the report
    int skipped[3];
    // The counts add up over the runs, because the farm is not restarted. Unit 1 goes 1, 1, 2: one
    // erase for its differing page, none when run again, and one more with --full.
    uint32_t erases[3];      // erase requests each unit took by the end of the run
  };
  const Run runs[] = {
      {"first run", false, {"true", "false", "false"}, {3, 2, 0}, {0, 1, 1}},
      {"run again", false, {"true", "true", "true"}, {3, 3, 3}, {0, 1, 1}},
      {"again with --full", true, {"false", "false", "false"}, {0, 0, 0}, {1, 2, 2}},
  };
  for (size_t n = 0; n < sizeof runs / sizeof runs[0]; ++n) {
    const Run& run = runs[n];
    SCOPED_TRACE(run.what);
    // A new name for each run, because an existing report is refused without --append and the
    // audit lines of separate runs should not mix.
    const std::string report = dir.Path("report" + std::to_string(n) + ".csv");
    const std::string audit = dir.Path("audit" + std::to_string(n) + ".jsonl");
    std::vector<std::string> args = {"--hosts", hosts, "--json", "--report", report, "--audit", audit,
                                     "download",  image.path()};
    if (run.full) args.insert(args.begin(), "--full");
    std::string err;
    const Json summary = RunFleetTool(args, 0, &err);
    ASSERT_TRUE(summary.is_object());
    // Counts the units expected to be current and so builds the expected tally: one in the first
    // run gives "; 1 held the image already", while with --full there are none and the phrase must
    // be missing.
    const int held = static_cast<int>(std::count(std::begin(run.current), std::end(run.current), std::string("true")));
    const std::string tally =
        "3 of 3 units completed" + (held > 0 ? "; " + std::to_string(held) + " held the image already" : "") + "\n";
    EXPECT_NE(err.find(tally), std::string::npos) << err;
    const std::vector<std::string> rows = SplitLines(ReadFile(report));
    ASSERT_EQ(rows.size(), 4u) << ReadFile(report);
    for (size_t i = 0; i < farm.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Cell(rows[0], rows[i + 1], "already_current"), run.current[i]);
      const Json* unit = UnitByPort(summary, farm.port(i));
      ASSERT_NE(unit, nullptr);
      EXPECT_EQ(unit->at("already_current"), std::string(run.current[i]) == "true");
      // Three pages skipped mean that nothing of the image was written. In the first run unit 1
      // skips two and unit 2 none.
      EXPECT_EQ(unit->at("pages_skipped"), run.skipped[i]);
      EXPECT_EQ(farm.unit(i).GetCounters().framesByCode[kCmdErase], run.erases[i]);
      EXPECT_EQ(farm.unit(i).ReadFlash(kStart, 3000), image.bytes());
      EXPECT_EQ(farm.unit(i).ReadFlash(kInfo, 8), RecordFor(3000));
    }
    // The audit tells what each unit held before: what the comparison
    // proved, and nothing where --full compared nothing.
    const std::vector<std::string> lines = SplitLines(ReadFile(audit));
    ASSERT_EQ(lines.size(), farm.size()) << ReadFile(audit);
    for (const std::string& text : lines) {
      const Json line = ParseJsonText(text);
      ASSERT_TRUE(line.is_object()) << text;
      size_t i = 0;
      while (i < farm.size() && farm.port(i) != line.at("port")) ++i;
      ASSERT_LT(i, farm.size()) << text;
      // For unit 1 in the first run this is 2 equal pages and image_equal false; only 3 equal
      // pages make it true. With --full the value is null, so the audit does not claim a
      // difference that was not looked for.
      const Json expected = run.full ? Json(nullptr)
                                     : Json({{"pages_equal", run.skipped[i]},
                                             {"image_equal", run.skipped[i] == 3}});
      EXPECT_EQ(line.at("before"), expected) << text;
    }
  }
}

}  // namespace
