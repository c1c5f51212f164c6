// verify, identify and backup: what a unit holds, learnt without writing
// it, on both links in-process and over a fleet of the built program.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/iap_cli.h"
#include "cli/json.h"
#include "protocol/flow.h"
#include "sim/tcp_server.h"
#include "sim/unit.h"
#include "support/child_process.h"
#include "support/cli_run.h"
#include "support/scratch_dir.h"
#include "support/sim_link.h"
#include "support/temp_image.h"
#include "util/sha256.h"

namespace {

// Simulated units get their flash filled directly, then the tool runs against them, and its exit
// code, its output and the unit's own counters are checked. The per-link tests follow one order:
// poke image and record into the unit, call Serve, then Run the command in-process. The fleet
// tests start a Farm of TCP units, write their addresses to a hosts file and run the built program
// as a child process. What a command reports is compared with bytes the test placed itself, so a
// wrong answer can't confirm itself. The JSON lines tests check the event stream of the same
// commands, and of a download as well.
constexpr uint32_t kStart = 0x08004000;
constexpr uint32_t kInfo = 0x08003000;
// Three minutes for a whole fleet run of the child process, given to Wait in milliseconds.
constexpr int kFleetLimitMs = 180000;

// Builds the 8-byte record as two little-endian words, start then size. For 0x08004000 and 5000
// (0x1388) it gives 00 40 00 08 88 13 00 00, the bytes that the record test below expects to see
// printed. The byte order is fixed by the shifts, so it doesn't depend on the host.
Bytes RecordOf(uint32_t start, uint32_t size) {
  Bytes r(8);
  for (int i = 0; i < 4; ++i) {
    r[i] = static_cast<uint8_t>(start >> (8 * i));
    r[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  return r;
}

// A unit in service: the image and its record in flash, in its application.
void Flash(sim::Unit& unit, const Bytes& image) {
  // A failed ASSERT here leaves this helper but not the test that called it. The failure is still
  // recorded, and the caller goes on with a unit that is only partly set up.
  ASSERT_TRUE(unit.PokeFlash(kStart, image));
  ASSERT_TRUE(unit.PokeFlash(kInfo, RecordOf(kStart, static_cast<uint32_t>(image.size()))));
}

std::string Sha(const Bytes& bytes) { return Sha256Hex(bytes.data(), bytes.size()); }

// Reads in binary so that image bytes come back unchanged. A file that can't be opened gives an
// empty string, so comparing the result with non-empty contents also proves that the file exists.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Nothing the unit took erased or wrote anything.
void ExpectNothingWritten(const sim::Unit& unit) {
  // Counts requests by code instead of comparing flash, so a write that happened to store the same
  // bytes would still be caught.
  const sim::Counters c = unit.GetCounters();
  EXPECT_EQ(c.framesByCode[kCmdErase], 0u);
  EXPECT_EQ(c.framesByCode[kCmdWrite], 0u);
  EXPECT_EQ(c.framesByCode[kCmdWriteFlash], 0u);
}

class UnitStateTest : public CliLinkTest {};

// Covers each TEST_P of this suite, including the one in the second namespace block further down:
// both blocks are the same unnamed namespace, and gtest accepts the instantiation before the
// tests.
INSTANTIATE_TEST_SUITE_P(Links, UnitStateTest, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const auto& info) { return TestLinkName(info.param); });

// Each command on a unit that holds an image: its answer, the flash left
// as it was, and the unit back in its application.
TEST_P(UnitStateTest, ReadsWhatTheUnitHoldsAndWritesNothing) {
  TempImage image(5000);
  ScratchDir dir;
  const Bytes& held = image.bytes();
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string says;       // a line of standard output
    std::string file;       // backup: the file and what it must hold
    Bytes fileBytes;
  };
  // With --size 100 the backup must hold just these leading bytes, although the record says 5000.
  const Bytes first100(held.begin(), held.begin() + 100);
  const Case cases[] = {
      {"verify", {"verify", image.path()}, "the unit holds the image: 5000 bytes at 0x08004000 and its record equal"},
      {"identify", {"identify"}, "start  0x08004000\nsize   5000\nsha256 " + Sha(held)},
      {"backup", {"backup", dir.Path("a.bin")}, "wrote 5000 bytes from 0x08004000", dir.Path("a.bin"), held},
      {"backup --size", {"--size", "100", "backup", dir.Path("b.bin")}, "wrote 100 bytes from 0x08004000",
       dir.Path("b.bin"), first100},
  };
  // Each case gets a link and a unit of its own, so flash, mode and frame counts start afresh and
  // the zero-write check speaks for one command alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimLink link;
    Flash(link.unit(), held);
    // Taken after the image and record are poked in and before the unit is served, so any later
    // difference comes from the command.
    const Bytes before = link.unit().FlashImage();
    Serve(link);
    const CliResult r = Run(link, c.words);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("it was told to leave"), std::string::npos) << r.err;
    EXPECT_EQ(link.unit().GetMode(), sim::Mode::kApplication) << "the unit is not left in its bootloader";
    ExpectNothingWritten(link.unit());
    EXPECT_EQ(link.unit().FlashImage(), before);
    // Only the two backup cases name a file; verify and identify leave it empty and skip this
    // check.
    if (!c.file.empty()) EXPECT_EQ(ReadAll(c.file), std::string(c.fileBytes.begin(), c.fileBytes.end()));
  }
}

TEST_P(UnitStateTest, VerifyTellsTheFirstDifference) {
  TempImage image(5000);
  Bytes changed = image.bytes();
  // XOR with a non-zero value guarantees a different byte whatever the image holds there. The
  // offset 3000 is 0xBB8, so the message must name address 0x08004BB8.
  changed[3000] ^= 0x5A;
  struct Case {
    const char* name;
    Bytes flash;        // at 0x08004000; empty: an erased unit
    Bytes record;
    std::string says;
  };
  char wrong[80];
  std::snprintf(wrong, sizeof wrong, "the image differs at 0x%08X: file %02X, unit %02X", kStart + 3000,
                image.bytes()[3000], changed[3000]);
  // An erased unit reads FF, so the first difference is at the very start as long as the image's
  // first byte isn't FF itself.
  char first[80];
  std::snprintf(first, sizeof first, "the image differs at 0x%08X: file %02X, unit FF", kStart, image.bytes()[0]);
  // The cases also fix which difference is told. The erased unit has a wrong record too, yet the
  // image's difference is the one expected; the record is named only when the image's bytes are
  // equal. There 4999 is 0x1387, so just the fifth byte differs, 87 against 88.
  const Case cases[] = {
      {"a byte stored wrong", changed, RecordOf(kStart, 5000), wrong},
      {"an erased unit", {}, Bytes(8, 0xFF), first},
      {"the record of another size", image.bytes(), RecordOf(kStart, 4999),
       "the image's bytes are equal, but the record reads 00 40 00 08 87 13 00 00 instead of 00 40 00 08 88 13 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimLink link;
    // An empty flash entry means the unit keeps its initial contents and only its record is set.
    if (!c.flash.empty()) ASSERT_TRUE(link.unit().PokeFlash(kStart, c.flash));
    ASSERT_TRUE(link.unit().PokeFlash(kInfo, c.record));
    Serve(link);
    const CliResult r = Run(link, {"--json", "verify", image.path()});
    EXPECT_EQ(r.code, kExitNotConfirmed) << r.err;
    const Json summary = ParseJsonText(r.out);
    ASSERT_TRUE(summary.is_object()) << r.out;
    EXPECT_EQ(summary.at("equal"), false);
    EXPECT_EQ(summary.at("detail"), c.says);
    ExpectNothingWritten(link.unit());
  }
}

// A unit whose reads answer with other bytes than those asked for: verify
// must never call a different image equal, and identify must never give
// the SHA-256 of bytes the unit does not hold.
TEST_P(UnitStateTest, AUnitThatLiesOnReadsNeverPassesForEqual) {
  TempImage image(3000);
  Bytes older = image.bytes();
  // The unit holds an image that differs from the file in a single bit, at 0x080049C4. The right
  // verdict for verify is therefore never "equal", whatever the faulty reads return.
  older[2500] ^= 0x01;
  struct Case {
    const char* name;
    sim::Fault fault;
    sim::Trigger when;
  };
  const Case cases[] = {
      {"every read from elsewhere", sim::Fault::kReadElsewhere, sim::Trigger::Always()},
      {"every read stale", sim::Fault::kStaleRead, sim::Trigger::Always()},
      {"some reads from elsewhere", sim::Fault::kReadElsewhere, sim::Trigger::WithProbability(0.3)},
      {"some reads stale", sim::Fault::kStaleRead, sim::Trigger::WithProbability(0.3)},
  };
  // The same fault settings build two separate links, one for verify and one for identify, each in
  // its own block so that the first is gone before the second starts. One round per run keeps a
  // further round from hiding how a single one ends.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::UnitConfig config;
    config.faults[c.fault] = c.when;
    {
      SimLink link(config);
      Flash(link.unit(), older);
      Serve(link);
      const CliResult r = Run(link, {"--rounds", "1", "verify", image.path()});
      // Any exit code but success will do: finding the difference and giving up on the reads are
      // both acceptable, and only a claim of equality is wrong.
      EXPECT_NE(r.code, kExitOk) << r.out << r.err;
      EXPECT_EQ(r.out.find("the unit holds the image"), std::string::npos) << r.out;
      ExpectNothingWritten(link.unit());
    }
    {
      SimLink link(config);
      Flash(link.unit(), older);
      Serve(link);
      const CliResult r = Run(link, {"--rounds", "1", "--json", "identify"});
      const Json summary = ParseJsonText(r.out);
      ASSERT_TRUE(summary.is_object()) << r.out;
      // Identify may fail or leave the hash out when reads can't be relied on. If it does succeed
      // with a hash, that must be the hash of the bytes really in flash, not of what the reads
      // returned.
      if (r.code == kExitOk && summary.contains("sha256")) {
        EXPECT_EQ(summary.at("sha256"), Sha(older)) << "identify took a lie for the unit's image";
      }
    }
  }
}

TEST_P(UnitStateTest, AUnitWithoutAValidRecordHasNothingToBackUp) {
  ScratchDir dir;
  struct Case {
    const char* name;
    Bytes record;
  };
  // Each record breaks one condition. In the third, 255 * 1024 is 0x3FC00 bytes, which from
  // 0x08004000 would run to 0x08043C00. The last has a valid start but a size of zero.
  const Case cases[] = {
      {"erased", Bytes(8, 0xFF)},
      {"start below the image's", RecordOf(0x08000000, 100)},
      {"past the flash's end", RecordOf(kStart, 255 * 1024)},
      {"empty", RecordOf(kStart, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimLink link;
    ASSERT_TRUE(link.unit().PokeFlash(kInfo, c.record));
    Serve(link);
    // Both commands run against the same unit in turn. Finding no valid record is a proper answer
    // for identify, which exits with success, but backup needs a size and so ends as not
    // confirmed.
    const CliResult identify = Run(link, {"--json", "identify"});
    EXPECT_EQ(identify.code, kExitOk) << identify.err;
    const Json summary = ParseJsonText(identify.out);
    ASSERT_TRUE(summary.is_object()) << identify.out;
    EXPECT_EQ(summary.at("outcome"), "no valid record");
    EXPECT_EQ(summary.at("image_valid"), false);
    const std::string path = dir.Path(std::string(c.name) + ".bin");
    const CliResult backup = Run(link, {"backup", path});
    EXPECT_EQ(backup.code, kExitNotConfirmed) << backup.err;
    EXPECT_NE(backup.err.find("give --size N"), std::string::npos) << backup.err;
    // Opening for reading doesn't create a file, so a failed open shows that backup left none
    // behind.
    std::ifstream none(path);
    EXPECT_FALSE(none.good()) << "no file for a backup that read nothing";
  }
}

TEST_P(UnitStateTest, BackupRefusesAFileThatIsThereBeforeTheLinkOpens) {
  ScratchDir dir;
  const std::string path = dir.File("old.bin", "keep me");
  SimLink link;
  // The unit holds a valid image, so the refusal can only come from the existing file and not from
  // a missing record.
  Flash(link.unit(), ImagePattern(300));
  Serve(link);
  const CliResult r = Run(link, {"backup", path});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_NE(r.err.find("exists already; it is not overwritten"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(path), "keep me");
  // No wake sequence means the refusal came before any exchange with the unit, so its application
  // was never interrupted.
  EXPECT_EQ(link.unit().GetCounters().wakeSequences, 0u) << "the unit was not touched";
}

// A link that fails in the middle of the reads: another round opens it
// again and reads from the start.
TEST_P(UnitStateTest, ALostReadGoesOnInAnotherRound) {
  sim::UnitConfig config;
  // Frames 1 (enter), 2-3 (record), then every attempt of one read
  // dropped (three tries of three attempts).
  config.faults[sim::Fault::kDropAnswer] = sim::Trigger::AtFrames({6, 7, 8, 9, 10, 11, 12, 13, 14});
  SimLink link(config);
  TempImage image(2000);
  Flash(link.unit(), image.bytes());
  Serve(link);
  const CliResult r = Run(link, {"--json", "identify"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  const Json summary = ParseJsonText(r.out);
  ASSERT_TRUE(summary.is_object()) << r.out;
  // The hash must be that of the whole image, which shows that bytes from the broken round were
  // neither lost nor counted twice.
  EXPECT_EQ(summary.at("sha256"), Sha(image.bytes()));
  ASSERT_EQ(summary.at("rounds").size(), 2u) << r.out;
  EXPECT_EQ(summary.at("rounds")[0].at("ended"), "read-back");
  EXPECT_NE(r.err.find("round 2 of 3"), std::string::npos) << r.err;
}

// Ctrl-C while the image is read: the reads stop, the unit is told to
// leave all the same, and the run ends with 130 and no backup file.
TEST_P(UnitStateTest, CtrlCStopsTheReadsAndTheUnitIsStillToldToLeave) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> words;
  };
  TempImage image(4000);
  const Case cases[] = {
      {"verify", {"verify", image.path()}},
      {"backup", {"backup", dir.Path("never.bin")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimLink link;
    Flash(link.unit(), image.bytes());
    bool raised = false;
    // As the second read of the image goes out (0x0800407E).
    link.unit().SetTrace([&raised](const std::string& line) {
      // The same request may be sent again, and a second signal would test something else.
      if (raised) return;
      if (line.find(": 36 7E 40 00 08") != std::string::npos || line.find(": B6 7E 40 00 08") != std::string::npos) {
        raised = true;
        raise(SIGINT);
      }
    });
    Serve(link);
    const CliResult r = Run(link, c.words);
    // Without this check a changed read size would mean no signal at all, and the later failures
    // would be hard to explain.
    EXPECT_TRUE(raised);
    EXPECT_EQ(r.code, kExitInterrupted) << r.out << r.err;
    EXPECT_NE(r.out.find("已终止..."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("the unit holds the image"), std::string::npos) << r.out;
    EXPECT_EQ(link.unit().GetMode(), sim::Mode::kApplication);
    EXPECT_EQ(link.unit().GetCounters().framesByCode[kCmdExitIap], 1u);
    // At 126 bytes a read, 4000 bytes take at least 32 reads, so fewer than 10 shows that the run
    // was cut short.
    EXPECT_LT(link.unit().GetCounters().framesByCode[kCmdReadFlash], 10u) << "the reads stopped";
    std::ifstream none(dir.Path("never.bin"));
    EXPECT_FALSE(none.good());
  }
}

// Simulated units on loopback ports of their own, for the fleet.
class Farm {
 public:
  // Port 0 lets the system choose a free port for each server, so parallel test runs don't
  // collide; the real number is known only after Start. EXPECT is used because ASSERT returns from
  // the function, which a constructor doesn't allow.
  explicit Farm(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      m_units.push_back(std::make_unique<sim::Unit>());
      m_servers.push_back(std::make_unique<sim::TcpServer>(*m_units.back()));
      std::string error;
      EXPECT_TRUE(m_servers.back()->Start("127.0.0.1", 0, &error)) << error;
    }
  }
  // The servers stop while the units they refer to still exist.
  ~Farm() {
    for (auto& server : m_servers) server->Stop();
  }
  sim::Unit& unit(size_t i) { return *m_units[i]; }
  uint16_t port(size_t i) const { return m_servers[i]->Port(); }
  // One address per line, in index order. The fleet tests rely on this order when they match
  // result i with unit i.
  std::string HostList() const {
    std::string text;
    for (size_t i = 0; i < m_servers.size(); ++i) text += "127.0.0.1:" + std::to_string(port(i)) + "\n";
    return text;
  }

 private:
  // Held by pointer so that a unit keeps its address when the vector grows, since each server is
  // built on a reference to its unit. Declared before the servers, so the units are destroyed
  // after them.
  std::vector<std::unique_ptr<sim::Unit>> m_units;
  std::vector<std::unique_ptr<sim::TcpServer>> m_servers;
};

// Three units: one holds the image, one another release of the same size,
// one nothing. Every command gives one row per unit, in the list's order.
TEST(UnitStateFleet, EachCommandGivesOneRowPerUnit) {
  TempImage image(1500);
  Bytes other = image.bytes();
  // Inverting one byte keeps the size equal, so verify has to tell this unit apart by content and
  // not by its record.
  other[700] ^= 0xFF;
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int exitCode;
    const char* results[3];
  };
  // One failed unit is enough to make the whole run exit with 1. The empty unit fails verify and
  // backup but completes identify, for which "no valid record" is a result.
  const Case cases[] = {
      {"verify", {"verify", image.path()}, 1, {"completed", "failed", "failed"}},
      {"identify", {"identify"}, 0, {"completed", "completed", "completed"}},
      {"backup", {"backup", dir.Path("unit.bin")}, 1, {"completed", "completed", "failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Farm farm(3);
    Flash(farm.unit(0), image.bytes());
    Flash(farm.unit(1), other);
    const std::string hosts = dir.File(std::string(c.name) + ".txt", farm.HostList());
    const std::string report = dir.Path(std::string(c.name) + ".csv");
    // The options go first and the command with its arguments last. Three jobs for three units let
    // them all run at once.
    std::vector<std::string> args = {"--hosts", hosts, "--jobs", "3", "--json", "--report", report};
    args.insert(args.end(), c.words.begin(), c.words.end());
    ChildProcess tool;
    ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, args));
    EXPECT_EQ(tool.Wait(kFleetLimitMs), c.exitCode) << tool.Err();
    const Json summary = ParseJsonText(tool.Out());
    ASSERT_TRUE(summary.is_object()) << tool.Out();
    EXPECT_EQ(summary.at("command"), c.name);
    ASSERT_EQ(summary.at("units").size(), 3u);
    const std::string csv = ReadAll(report);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const Json& unit = summary.at("units")[i];
      EXPECT_EQ(unit.at("port"), farm.port(i)) << "list order";
      // The JSON summary keeps the list's order, so it can be checked by index. The report can't,
      // so its row is searched for by port; the leading newline ties the match to the start of a
      // row.
      EXPECT_EQ(unit.at("result"), c.results[i]) << unit.dump();
      // The report's rows come as the units end.
      EXPECT_NE(csv.find("\n127.0.0.1," + std::to_string(farm.port(i)) + "," + c.results[i] + ","), std::string::npos)
          << csv;
      ExpectNothingWritten(farm.unit(i));
    }
    if (std::string(c.name) == "identify") {
      // The inventory: what each unit holds, in the report too.
      EXPECT_NE(csv.find(Sha(image.bytes())), std::string::npos) << csv;
      EXPECT_NE(csv.find(Sha(other)), std::string::npos) << csv;
      EXPECT_EQ(summary.at("units")[2].at("summary").at("outcome"), "no valid record");
    }
    if (std::string(c.name) == "backup") {
      const std::string prefix = dir.Path("unit.bin.127.0.0.1_");
      // In a fleet the given path is only a prefix: each unit's address and port are appended, so
      // the backups don't overwrite one another.
      EXPECT_EQ(ReadAll(prefix + std::to_string(farm.port(0))), std::string(image.bytes().begin(), image.bytes().end()));
      EXPECT_EQ(ReadAll(prefix + std::to_string(farm.port(1))), std::string(other.begin(), other.end()));
    }
  }
}

}  // namespace

namespace {

// Splits the output into lines and parses each by itself. A final newline adds no extra event. The
// callers check that each result is an object before they use its fields.
std::vector<Json> EventsOf(const std::string& out) {
  std::vector<Json> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) events.push_back(ParseJsonText(line));
  return events;
}

// Every line one event with the schema and the unit; begin first, end last
// and the summary; progress no more often than 4 a second, passes' ends aside.
TEST_P(UnitStateTest, JsonLinesTellTheRunAsItHappens) {
  TempImage image(6000);
  struct Case {
    const char* command;
    std::vector<std::string> words;
    int passes;
  };
  const Case cases[] = {
      {"download", {"download", image.path()}, 2},
      {"verify", {"verify", image.path()}, 1},
      {"identify", {"identify"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    SimLink link;
    // The download and verify cases share this starting state. Verify can exit with success only
    // because the pattern of 6000 bytes is also what the temporary image of that size holds.
    Flash(link.unit(), ImagePattern(6000));
    Serve(link);
    std::vector<std::string> words = {"--json-lines"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const CliResult r = Run(link, words);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    const std::vector<Json> events = EventsOf(r.out);
    ASSERT_GE(events.size(), 3u) << r.out;
    int progress = 0;
    int rounds = 0;
    for (const Json& e : events) {
      ASSERT_TRUE(e.is_object()) << r.out;
      EXPECT_EQ(e.at("schema"), 1);
      EXPECT_TRUE(e.at("unit").is_object()) << e.dump();
      // Each comparison adds 0 or 1, which counts the events of that kind.
      progress += e.at("event") == "progress";
      rounds += e.at("event") == "round";
    }
    EXPECT_EQ(events.front().at("event"), "begin");
    EXPECT_EQ(events.front().at("command"), c.command);
    const Json& end = events.back();
    EXPECT_EQ(end.at("event"), "end");
    EXPECT_EQ(end.at("exit_code"), kExitOk);
    // The stream and the closing summary must agree: one round event for each entry in the
    // summary's list.
    EXPECT_EQ(rounds, static_cast<int>(end.at("rounds").size()));
    EXPECT_GE(progress, c.passes) << "each pass is told at least at its end";
    const double seconds = end.at("seconds").get<double>();
    // The limit leaves slack for a started second, for the ends of passes and for rounding. A
    // download of 0.5 seconds with two passes may send 4 * 1.5 + 4 + 2 = 12 progress events.
    EXPECT_LE(progress, 4 * (seconds + 1) + 2 * c.passes + 2) << r.out;
  }
}

TEST(UnitStateFleet, JsonLinesNameEachUnit) {
  Farm farm(2);
  TempImage image(800);
  // Only the first unit gets an image; the second stays without a record and must still end as
  // completed.
  Flash(farm.unit(0), image.bytes());
  ScratchDir dir;
  const std::string hosts = dir.File("hosts.txt", farm.HostList());
  ChildProcess tool;
  ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, {"--hosts", hosts, "--jobs", "2", "--json-lines", "identify"}));
  EXPECT_EQ(tool.Wait(kFleetLimitMs), 0) << tool.Err();
  const std::vector<Json> events = EventsOf(tool.Out());
  // The least possible is a begin and an end for the whole run plus a begin and an end for each of
  // the two units: 2 + 2 * 2 = 6.
  ASSERT_GE(events.size(), 6u) << tool.Out();
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    int begins = 0;
    // Points into the events vector, which doesn't change after parsing. It stays null if this
    // unit has no end event.
    const Json* end = nullptr;
    for (const Json& e : events) {
      ASSERT_TRUE(e.is_object()) << tool.Out();
      EXPECT_EQ(e.at("schema"), 1);
      // Lines of different units may be mixed, so they are sorted out by port. Events whose unit
      // has no port, such as those of the run as a whole, are passed over; the contains test has
      // to come before the lookup.
      if (!e.at("unit").contains("port") || e.at("unit").at("port") != farm.port(i)) continue;
      begins += e.at("event") == "begin";
      if (e.at("event") == "end") end = &e;
    }
    EXPECT_EQ(begins, 1);
    ASSERT_NE(end, nullptr) << tool.Out();
    EXPECT_EQ(end->at("result"), "completed");
  }
  // The first and last lines frame the whole run, so the last one carries both units' summaries,
  // again in the list's order.
  EXPECT_EQ(events.front().at("event"), "begin");
  EXPECT_EQ(events.back().at("event"), "end");
  EXPECT_EQ(events.back().at("units").size(), 2u);
  EXPECT_EQ(events.back().at("units")[0].at("summary").at("sha256"), Sha(image.bytes()));
}

}  // namespace
