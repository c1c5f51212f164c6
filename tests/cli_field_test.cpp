// The tool's field features run in-process against the simulated unit:
// verify, trace, the JSON summary, Intel HEX images, the port listing and
// the options that go with them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/iap_cli.h"
#include "cli/json.h"
#include "protocol/flow.h"
#include "protocol/verify_image.h"
#include "sim/flash.h"
#include "state/globals.h"
#include "support/cli_run.h"
#include "support/download_run.h"
#include "support/holder_process.h"
#include "support/process_globals.h"
#include "support/pty_pair.h"
#include "support/sim_link.h"
#include "support/temp_image.h"

namespace {

// Runs the command-line tool inside the test process and holds what it prints, its exit code and
// the trace it writes against what the simulated unit stored and counted. Tests on FieldLinkTest
// run once over TCP and once over serial, with faults set in the unit's configuration before the
// link is made. The others mostly start a unit, close the tool's link and let RunCli open its own,
// so that a refusal can be proved by a frame count of zero. The tool works on process globals, so
// runs must not overlap, and the one test without a fixture resets them itself before and after.
constexpr uint32_t kStart = 0x08004000;
// The record here is 8 bytes, low byte first: the image's start address, then its size. Images
// themselves go to kStart, 0x1000 bytes above.
constexpr uint32_t kInfo = 0x08003000;
// Erased flash reads as 0xFF, so eight of them mean that no record has been written since the last
// erase.
const Bytes kErasedRecord(8, 0xFF);

// A newline at the end of the text adds no empty line, so output that is one line of JSON counts
// as exactly 1. Empty lines in between are kept.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads in binary, so the bytes come back unchanged. A file that cannot be opened gives an empty
// string and no error, so a caller must look for text it expects and not only for text that should
// be absent.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch file name in /tmp, removed when the test ends.
class ScratchFile {
 public:
  // Creates the file at once, empty, so the name is taken and unique. A test that needs the name
  // free, or wants a link there, removes the file first.
  explicit ScratchFile(const char* suffix) {
    std::string pattern = std::string("/tmp/lorvane-field-XXXXXX") + suffix;
    // mkstemps fills in the X's inside the buffer and needs the suffix's length to find them, as
    // they must stand directly before it.
    const int fd = mkstemps(pattern.data(), static_cast<int>(std::string(suffix).size()));
    if (fd >= 0) {
      m_path = pattern;
      close(fd);
    }
  }
  // A test may have removed the file already; the failed removal is ignored. For a symbolic link
  // this removes the link and leaves its target.
  ~ScratchFile() {
    if (!m_path.empty()) std::remove(m_path.c_str());
  }
  const std::string& path() const { return m_path; }
  // Replaces the whole content. The stream is a temporary, so it is flushed and closed at the end
  // of the statement and the tool sees the full text when it runs next.
  void Write(const std::string& text) const { std::ofstream(m_path, std::ios::binary) << text; }

 private:
  // Empty when the file could not be created; the destructor then has nothing to remove.
  std::string m_path;
};

// A unit in service: an old image's information record, which an erase
// removes and only a finished download writes again.
void GiveOldRecord(sim::Unit& unit) {
  // Start 0x08004000 and size 0x10, both low byte first: an image of 16 bytes.
  unit.PokeFlash(kInfo, {0x00, 0x40, 0x00, 0x08, 0x10, 0x00, 0x00, 0x00});
}

// A suite name of its own, so that the instantiation below covers the tests of this file.
class FieldLinkTest : public CliLinkTest {};

// The generated test names end in the link's name, so a failure shows which link it came from.
INSTANTIATE_TEST_SUITE_P(Links, FieldLinkTest, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const auto& info) { return TestLinkName(info.param); });

// 300 bytes make five pieces of 64 bytes or less (4 * 64 = 256, then 44). The faulty cell at
// offset 0x47 = 71 lies in the second, at 0x40 to 0x7F. All five pieces are written before the
// reading back finds it, and neither the record nor the exit command may follow.
TEST_P(FieldLinkTest, ReadBackStopsAtTheFirstWrongByteBeforeTheInformationRecord) {
  sim::UnitConfig config;
  config.faults[sim::Fault::kBadStore] = sim::Trigger::Always();
  config.faults.badStoreAddr = kStart + 0x47;  // inside the second piece
  SimLink link(config);
  // Without an old record the erased bytes expected at kInfo would prove little; with it they show
  // that the erase took the record away and nothing wrote a new one.
  GiveOldRecord(link.unit());
  Serve(link);
  TempImage image(300);
  const CliResult r = Run(link, {"--rounds", "1", "download", image.path()});
  EXPECT_EQ(r.code, kExitNotConfirmed) << r.err;
  char wrong[96];
  // The expected read value is the written byte with its lowest bit flipped, which is what the
  // unit's bad cell stores.
  std::snprintf(wrong, sizeof wrong, "Verify Error at 0x08004047: wrote %02X, read %02X", image.bytes()[0x47],
                image.bytes()[0x47] ^ 0x01);
  EXPECT_EQ(r.out, Lines({Opened(), "下载中...", "Write finished!", "Verifying...", wrong, Closed()}));
  EXPECT_EQ(link.unit().ReadFlash(kInfo, 8), kErasedRecord) << "no record: the bootloader never starts the image";
  const sim::Counters c = link.unit().GetCounters();
  EXPECT_EQ(c.framesByCode[kCmdWrite], 5u) << "the five pieces, and no record";
  EXPECT_EQ(c.framesByCode[kCmdExitIap], 0u) << "the unit stays in its bootloader";
}

// The read count shows whether the image was really read back, which the texts alone could not
// prove. The last case ends with exit code 0 although the flash differs from the image: with the
// option given and no trouble on the link, nothing compares the two.
TEST_P(FieldLinkTest, ReadBackIsOnUnlessSkippedAndTheRecordIsReadBackAlways) {
  struct Case {
    const char* name;
    bool badStore;
    const char* option;  // nullptr: none
    std::vector<std::string> texts;
    bool flashMatches;
    uint32_t reads;
  };
  const std::vector<std::string> readBack = {"下载中...", "Write finished!", "Verifying...", "Verify finished!",
                                             "Download Complete!"};
  // Reads of 126 bytes and less on TCP and at 115200 baud: 1000 bytes take
  // 9 reads, and the record one more; the probe's reads come first.
  const Case cases[] = {
      {"good unit, by default", false, nullptr, readBack, true, 10 + kProbeReads},
      {"good unit, --verify", false, "--verify", readBack, true, 10 + kProbeReads},
      {"bad cell, --no-verify: only the record is read, nothing notices", true, "--no-verify",
       {"下载中...", "Write finished!", "Download Complete!"}, false, 1 + kProbeReads},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::UnitConfig config;
    if (c.badStore) {
      config.faults[sim::Fault::kBadStore] = sim::Trigger::Always();
      config.faults.badStoreAddr = kStart + 500;
    }
    SimLink link(config);
    Serve(link);
    TempImage image(1000);
    std::vector<std::string> tail = {"download", image.path()};
    // The option has to stand before the command word, so it goes in at the front of the list.
    if (c.option != nullptr) tail.insert(tail.begin(), c.option);
    const CliResult r = Run(link, tail);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    std::vector<std::string> lines{Opened()};
    lines.insert(lines.end(), c.texts.begin(), c.texts.end());
    lines.push_back(Closed());
    EXPECT_EQ(r.out, Lines(lines));
    // Compares two truths, so the bad cell case also fails if the flash turns out to be right,
    // which would mean that the fault never took effect.
    EXPECT_EQ(link.unit().ReadFlash(kStart, 1000) == image.bytes(), c.flashMatches);
    EXPECT_EQ(link.unit().GetCounters().framesByCode[kCmdReadFlash], c.reads);
  }
}

// A serial read's limit grows by its answer's time on the wire: every baud
// rate reads the largest answer.
TEST(VerifyPiece, IsTheLargestAnswerAtEveryBaudRate) {
  // The baud rate is 0 on TCP, where it has no meaning. The serial case with rate 0 checks that a
  // rate of zero still gives a usable size.
  struct Case {
    bool serial;
    int32_t baud;
    BYTE want;
  };
  const Case cases[] = {
      {false, 0, 126},      {true, 115200, 126}, {true, 57600, 126}, {true, 38400, 126},
      {true, 19200, 126},   {true, 9600, 126},   {true, 1200, 126},  {true, 0, 126},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyPieceBytes(c.serial, c.baud, kReadSerialLimitMs), c.want) << c.serial << " " << c.baud;
  }
}

// At ten bits a byte, 120 bytes are 1200 bits and take 62.5 ms at 19200 baud, time that a fixed
// limit would have to hold on top of the unit's own. The run goes through a whole download with
// --verify and compares the flash as well.
TEST(VerifySlowLine, PassesAt19200BaudWherePiecesOf120BytesWouldTimeOut) {
  // This is a plain TEST with no fixture to clean up, so it clears the process globals here and
  // again at the end.
  ResetProcessGlobals();
  sim::Unit unit;
  // Declared after the unit it serves, so it is destroyed first, also when an assertion leaves the
  // test early.
  sim::PtyServer pty(unit);
  std::string error;
  ASSERT_TRUE(pty.Start(19200, &error)) << error;
  TempImage image(200);
  const CliResult r = RunCli({"--port", pty.DevicePath(), "--baud", "19200", "--verify", "download", image.path()});
  EXPECT_EQ(r.code, kExitOk) << r.out << r.err;
  EXPECT_NE(r.out.find("Verify finished!"), std::string::npos) << r.out;
  EXPECT_EQ(unit.ReadFlash(kStart, 200), image.bytes());
  pty.Stop();
  ResetProcessGlobals();
}

// Reads the trace line by line against strict patterns, then compares the attempts of the write
// command with a list built from the two faults. A line that fits none of the patterns is a
// failure.
TEST_P(FieldLinkTest, TraceShowsEveryExchangeAndTheRetries) {
  sim::UnitConfig config;
  // The enter, the probe and the erase, then the first piece: the second
  // piece's first answer is lost and a later piece's first answer is damaged.
  config.faults[sim::Fault::kDropAnswer] = sim::Trigger::AtFrames({kFramesBeforePieces + 2});
  // Which piece this frame falls on is not assumed further down; the test looks for the damaged
  // attempt in the trace.
  config.faults[sim::Fault::kCorruptAnswer] = sim::Trigger::AtFrames({kFramesBeforePieces + 6});
  SimLink link(config);
  Serve(link);
  TempImage image(640);
  ScratchFile trace(".log");
  const CliResult r = Run(link, {"--trace", trace.path(), "download", image.path()});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const std::vector<std::string> lines = SplitLines(ReadFile(trace.path()));
  ASSERT_GE(lines.size(), 3u);
  const std::string linkName = GetParam() == TestLink::kTcp ? "tcp" : "serial";
  // Groups: 1 the time, 2 the link, 3 the direction, 4 the byte count, 5 the bytes. Each byte is a
  // space and two hex digits, three characters, which the count check relies on.
  const std::regex bytesLine("^ *([0-9]+) ms  (tcp|serial) +(sent|received|discarded) +([0-9]+):(( [0-9A-F]{2})+)$");
  // Groups: 1 the time, 2 the attempt's number, 3 the command, 4 how it ended, 5 the remark on a
  // repeated command, unmatched when it is absent.
  const std::regex attemptLine(
      "^ *([0-9]+) ms  attempt ([1-5]) of ([a-z-]+) \\(0x3[0-9]\\): (answer|time-out|damaged)"
      "( \\(confirmed only after more than one attempt\\))?$");
  const std::regex readBackLine("^ *([0-9]+) ms  reading the image back: every download is read back$");
  // Matches nearly anything with a time in front, so it is used for the first line alone. Allowed
  // in the loop, it would let malformed lines pass.
  const std::regex noteLine("^ *([0-9]+) ms  .+$");
  EXPECT_NE(lines.front().find("download " + image.path()), std::string::npos) << lines.front();
  EXPECT_NE(lines.back().find("outcome: Download Complete! (exit code 0)"), std::string::npos) << lines.back();
  std::vector<std::string> writeAttempts;
  long lastMs = 0;
  bool wakeSeen = false;
  int readBackNotes = 0;
  // The first and last lines are the command and the outcome, checked above. Writing the bound as
  // i + 1 keeps the unsigned arithmetic from wrapping.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::smatch m;
    if (std::regex_match(lines[i], m, bytesLine)) {
      EXPECT_EQ(m[2].str(), linkName) << lines[i];
      // For instance, six bytes must give 18 characters in group 5.
      EXPECT_EQ(std::stoul(m[4].str()) * 3, m[5].str().size()) << "the count matches the bytes: " << lines[i];
      wakeSeen = wakeSeen || (m[3] == "sent" && m[5] == " FF FF 03 F0 F3 FF");
    } else if (std::regex_match(lines[i], m, attemptLine)) {
      if (m[3] == "write") writeAttempts.push_back(m[2].str() + " " + m[4].str());
      // The remark must be there exactly when a later attempt got its answer: on "attempt 2 of
      // write: answer" but not on "attempt 1 of write: time-out", nor on a second attempt that
      // failed too.
      EXPECT_EQ(m[5].matched, m[2] != "1" && m[4] == "answer") << "a repeated attempt says so: " << lines[i];
    } else if (std::regex_match(lines[i], m, readBackLine)) {
      ++readBackNotes;
    } else {
      ADD_FAILURE() << "not a trace line: " << lines[i];
      // Without a match group 1 is empty and std::stol would throw, ending the test before the
      // remaining lines are checked.
      continue;
    }
    const long ms = std::stol(m[1].str());
    // Equal times are fine, as several lines can fall in one millisecond; only a step back is an
    // error.
    EXPECT_GE(ms, lastMs) << lines[i];
    lastMs = ms;
  }
  EXPECT_TRUE(wakeSeen);
  EXPECT_EQ(readBackNotes, 1) << "the trace says why the image is read back";
  // Ten pieces and the record, two of them answered at the second attempt.
  std::vector<std::string> want(11, "1 answer");
  // The second piece takes two entries, a time-out and then the answer, so the list grows from 11
  // to 12.
  want[1] = "1 time-out";
  want.insert(want.begin() + 2, "2 answer");
  // Gives the list's size when no damaged attempt is found, which the next assertion catches
  // before the value is used as an index.
  const size_t damagedAt = std::find(writeAttempts.begin(), writeAttempts.end(), "1 damaged") - writeAttempts.begin();
  ASSERT_LT(damagedAt, writeAttempts.size()) << "the damaged answer shows";
  want[damagedAt] = "1 damaged";
  // The damaged piece also takes two entries, which brings the list to 13: eleven commands and two
  // repeats.
  want.insert(want.begin() + static_cast<std::ptrdiff_t>(damagedAt) + 1, "2 answer");
  EXPECT_EQ(writeAttempts, want);
  EXPECT_TRUE(std::regex_match(lines.front(), noteLine));
}

// One lost answer makes a link with a known history, so the summary's figures can be worked out
// beforehand and also compared with the unit's own counters. The same loss must start the reading
// back that --no-verify would otherwise leave out.
TEST_P(FieldLinkTest, JsonSummaryIsTheOnlyOutputAndItsFiguresMatchTheUnit) {
  sim::UnitConfig config;
  config.faults[sim::Fault::kDropAnswer] = sim::Trigger::AtFrames({kFramesBeforePieces + 3});
  SimLink link(config);
  Serve(link);
  TempImage image(1000);
  // Without the default read-back, so that the unclean link alone makes it run.
  const CliResult r = Run(link, {"--json", "--no-verify", "download", image.path()});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // Any status text that slipped into standard output would add a line here.
  ASSERT_EQ(SplitLines(r.out).size(), 1u) << r.out;
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  EXPECT_EQ(v.at("command"), "download");
  EXPECT_EQ(v.at("link").at("type"), GetParam() == TestLink::kTcp ? "tcp" : "serial");
  EXPECT_EQ(v.at("image"), image.path());
  EXPECT_EQ(v.at("image_size"), 1000);
  // This member reports the option, while read_back below reports what happened. They differ here:
  // not asked for, yet done.
  EXPECT_FALSE(v.at("verify").get<bool>());
  EXPECT_EQ(v.at("outcome"), "Download Complete!");
  EXPECT_EQ(v.at("exit_code"), r.code);
  EXPECT_GT(v.at("seconds"), 0);
  EXPECT_LT(v.at("seconds"), 120);
  ASSERT_TRUE(v.at("attempts").contains("write"));
  const Json& write = v.at("attempts").at("write");
  // 16 pieces of 64 bytes and the record, one answered at the second attempt.
  EXPECT_EQ(write.at("calls"), 17);
  // 17 commands and one repeat. The unit must have counted the same 18 write frames, since it was
  // the answer that got lost and not the request.
  EXPECT_EQ(write.at("attempts"), 18);
  EXPECT_EQ(write.at("retries"), 1);
  EXPECT_EQ(write.at("time_outs"), 1);
  // These commands must show no repeat, so the one retry belongs to the write alone.
  for (const char* kind : {"enter", "erase", "exit"}) {
    ASSERT_TRUE(v.at("attempts").contains(kind)) << kind;
    EXPECT_EQ(v.at("attempts").at(kind).at("calls"), 1) << kind;
    EXPECT_EQ(v.at("attempts").at(kind).at("retries"), 0) << kind;
  }
  const sim::Counters c = link.unit().GetCounters();
  EXPECT_EQ(write.at("attempts"), c.framesByCode[kCmdWrite]) << "each attempt reached the unit";
  EXPECT_EQ(write.at("retries"), c.repeats) << "the unit saw the retry as a repeat";
  // 18 frames less the one dropped answer leaves 17, one for each command.
  EXPECT_EQ(write.at("answers"), c.framesByCode[kCmdWrite] - c.Applied(sim::Fault::kDropAnswer));
  EXPECT_EQ(r.err.find("Download Complete!") != std::string::npos, true) << "the status texts go to standard error";
  // The retried piece (frame 5: the third, at +128) made the link unclean,
  // so the image was read back before the record.
  const Json& health = v.at("link_health");
  EXPECT_TRUE(health.at("unclean").get<bool>());
  EXPECT_EQ(health.at("repeated_commands"), 1);
  // 0x08004080 is the start plus 128, two full pieces of 64 bytes. The two attempts are the one
  // whose answer was lost and the one that was confirmed.
  EXPECT_EQ(health.at("first_repeated"),
            Json::parse(R"([{"command":"write","address":"0x08004080","attempts":2}])"));
  EXPECT_TRUE(v.at("read_back").at("ran").get<bool>());
  EXPECT_NE(v.at("read_back").at("why").get<std::string>().find("unclean"), std::string::npos);
  EXPECT_TRUE(v.at("read_back").at("image_equal").get<bool>());
  EXPECT_TRUE(v.at("read_back").at("record_equal").get<bool>());
  EXPECT_GT(c.framesByCode[kCmdReadFlash], 1u);
  EXPECT_TRUE(write.contains("stale_skipped"));
}

// Follows a HEX file from its records to the flash: the gap between the data must read as erased,
// and the size must count it, 8 + 8 + 4 = 20.
TEST_P(FieldLinkTest, HexImageIsWrittenWithItsGapErased) {
  SimLink link;
  Serve(link);
  // 8 bytes (a stack pointer and a reset vector into the last 4), a gap of
  // 8, then 4 bytes, in Intel HEX with a linear address.
  ScratchFile hex(".hex");
  // The first record sets the upper address half to 0x0800, so offsets 0x4000 and 0x4010 become
  // 0x08004000 and 0x08004010. The type 05 record holds a start address and adds no bytes to the
  // image. The last one ends the file.
  hex.Write(":020000040800F2\r\n:084000000050002011400008EF\r\n:04401000AABBCCDD9E\r\n:0400000508004101AD\r\n:00000001FF\r\n");
  const CliResult r = Run(link, {"--json", "download", hex.path()});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const Bytes want = {0x00, 0x50, 0x00, 0x20, 0x11, 0x40, 0x00, 0x08, 0xFF, 0xFF,
                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(link.unit().ReadFlash(kStart, 20), want);
  // The record's size is the image's 20 bytes, not the length of the HEX text or the 12 bytes its
  // data records hold.
  EXPECT_EQ(link.unit().ReadFlash(kInfo, 8), (Bytes{0x00, 0x40, 0x00, 0x08, 20, 0, 0, 0}));
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  EXPECT_EQ(v.at("image_size"), 20);
  EXPECT_EQ(v.at("image"), hex.path());
}

// A unit is listening the whole time, so a count of zero frames means that the tool refused the
// file by itself and not that it found nobody to talk to.
TEST_F(ProcessGlobalsTest, BadHexFilesAreRefusedBeforeAnyLinkOpens) {
  SimLink link;
  ASSERT_TRUE(link.Start(TestLink::kTcp).ok);
  link.CloseToolLink();
  struct Case {
    const char* name;
    std::string text;
    const char* says;
  };
  // A checksum makes the sum of the record's bytes zero modulo 256: 04 + 40 + 01 + 02 + 03 is
  // 0x4A, so 0xB6 is right and 0xB7 is wrong. Apart from that case the checksums are correct, so
  // each file is refused for its own fault. The number in the message is the line in the file.
  const Case cases[] = {
      {"bad checksum", ":020000040800F2\n:0440000000010203B7\n:00000001FF\n", ":2: bad checksum 0xB7, the bytes call for 0xB6"},
      {"below the start", ":020000040800F2\n:0430000000010203C6\n:00000001FF\n", ":2: data at 0x08003000 lies below"},
      {"unknown record", ":020000040800F2\n:0440000000010203B6\n:00000006FA\n", ":3: unknown record type 0x06"},
      {"no end", ":020000040800F2\n:0440000000010203B6\n", ":2: the file ends without an end-of-file record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile hex(".hex");
    hex.Write(c.text);
    const CliResult r = RunCli({"--host", "127.0.0.1", "--tcp-port", std::to_string(link.TcpPort()), "download",
                                hex.path()});
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find(hex.path() + c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "no link text: nothing was opened";
  }
  EXPECT_EQ(link.unit().GetCounters().framesHandled, 0u);
}

// Covers a plain success, a success with data, a link that fails to open and an image that is
// refused. Whatever the end, the output must parse as one JSON object that repeats the exit code.
TEST_F(ProcessGlobalsTest, JsonSummaryForEveryKindOfEnd) {
  SimLink link;
  ASSERT_TRUE(link.Start(TestLink::kTcp).ok);
  link.CloseToolLink();
  const std::string port = std::to_string(link.TcpPort());
  // Known bytes for the read case to bring back.
  link.unit().PokeFlash(kStart, {0x12, 0x34});
  ScratchFile missing(".bin");
  // Creating the file and removing it again gives a name that is sure to be free, for the case of
  // an image that does not exist.
  std::remove(missing.path().c_str());
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* outcome;
  };
  const Case cases[] = {
      {{"--host", "127.0.0.1", "--tcp-port", port, "--json", "enter"}, kExitOk, "进入IAP成功"},
      {{"--host", "127.0.0.1", "--tcp-port", port, "--json", "read", "08004000", "2"}, kExitOk, "读flash成功"},
      {{"--host", "127.0.0.1", "--tcp-port", "1", "--json", "enter"}, kExitLinkFailed, "连接天线失败"},
      {{"--host", "127.0.0.1", "--tcp-port", port, "--json", "download", missing.path()}, kExitUsage, "image refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    const Json v = ParseJsonText(r.out);
    ASSERT_TRUE(v.is_object()) << r.out;
    EXPECT_EQ(v.at("exit_code"), c.code);
    EXPECT_EQ(v.at("outcome"), c.outcome);
    // The command is the sixth word in each of these cases, after two options with their values
    // and --json.
    if (c.args[5] == "read") {
      EXPECT_EQ(v.at("data"), "12 34 ");
    }
    if (c.code == kExitUsage) {
      // A missing member reads as an empty text here, so the check fails with the output shown
      // instead of throwing.
      EXPECT_NE(v.value("detail", "").find("cannot use image " + missing.path()), std::string::npos) << r.out;
    }
  }
}

// Paths and host names are bytes; the summary is JSON whatever they hold.
TEST_F(ProcessGlobalsTest, JsonStaysValidForNamesThatAreNotUtf8) {
  SimLink link;
  ASSERT_TRUE(link.Start(TestLink::kTcp).ok);
  link.CloseToolLink();
  const std::string port = std::to_string(link.TcpPort());
  // Neither 0xFF nor 0xFE can occur in UTF-8. They sit in the suffix because mkstemps keeps that
  // part as it is.
  ScratchFile image("-\xff\xfe.bin");
  ASSERT_FALSE(image.path().empty());
  const Bytes pattern = ImagePattern(100);
  image.Write(std::string(pattern.begin(), pattern.end()));
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* member;    // the member that holds the name
    std::string readBack;  // what it holds, in part
  };
  // The suffix is 7 bytes: the dash, the two bad bytes and ".bin". The summary shows U+FFFD in
  // place of each bad byte, while the file is still opened under its real name.
  const std::string imageName = image.path().substr(0, image.path().size() - 7) + "-\uFFFD\uFFFD.bin";
  const Case cases[] = {
      {{"--host", "127.0.0.1", "--tcp-port", port, "--json", "download", image.path()}, kExitOk, "image",
       imageName},
      // Refused before any lookup: such a name never leaves the machine.
      {{"--host", "unit\xff", "--tcp-port", port, "--json", "enter"}, kExitUsage, "detail",
       "'unit\uFFFD' is not a host name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    const Json v = ParseJsonText(r.out);
    ASSERT_TRUE(v.is_object()) << r.out;
    EXPECT_NE(v.at(c.member).get<std::string>().find(c.readBack), std::string::npos) << v.at(c.member);
  }
}

// COM3 leads to a pseudo-terminal that exists and COM7 to a device that does not, so one listing
// shows a free port and a missing one; a second, taken while another process holds the terminal,
// shows it busy.
TEST_F(ProcessGlobalsTest, PortsListsThePortMapWithoutOpeningALink) {
  testsupport::ScopedPortMap map;
  testsupport::PtyPair pty;
  ASSERT_TRUE(map.Ok());
  ASSERT_TRUE(pty.Ok()) << pty.Error();
  ASSERT_TRUE(map.Link(3, pty.SlavePath()));
  ASSERT_TRUE(map.Link(7, "/dev/lorvane-unplugged"));
  CliResult r = RunCli({"ports"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // A pseudo-terminal's state is told as a serial device's is.
  EXPECT_NE(r.out.find("COM names (port map " + map.Dir() + "):\n  COM3   -> " + pty.SlavePath() + "  free\n"),
            std::string::npos)
      << r.out;
  {
    // The holder lives only in this block, so the JSON listing further down runs after it has
    // gone.
    testsupport::HolderProcess holder({pty.Slave()});
    ASSERT_TRUE(holder.Ok());
    const CliResult held = RunCli({"ports"});
    EXPECT_NE(held.out.find("  COM3   -> " + pty.SlavePath() + "  busy (held by "), std::string::npos) << held.out;
    EXPECT_NE(held.out.find("pid " + std::to_string(holder.Pid())), std::string::npos) << held.out;
  }
  EXPECT_NE(r.out.find("  COM7   -> /dev/lorvane-unplugged (missing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nSerial devices:\n"), std::string::npos) << r.out;

  r = RunCli({"--json", "ports"});
  EXPECT_EQ(r.code, kExitOk);
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  const Json& entries = v.at("port_map");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].at("name"), "COM3");
  EXPECT_EQ(entries[0].at("device"), pty.SlavePath());
  // The device is empty for a name whose target is missing; the text listing shows the target's
  // path instead.
  EXPECT_EQ(entries[1].at("device"), "");
  EXPECT_TRUE(v.at("devices").is_array());
  // Both link flags are still clear: listing the ports has opened neither a serial port nor a
  // connection.
  EXPECT_EQ(theApp.m_bComOpen.load() | theApp.m_bNetConnected.load(), 0);
}

// The first run has no other holder and must give no warning; otherwise the warning in the second
// run would prove nothing. A shared port is reported but does not stop the download, so both runs
// end with exit code 0.
TEST_F(ProcessGlobalsTest, APortHeldByAnotherProgramIsNamedAndTheDownloadGoesOn) {
  SimLink link;
  ASSERT_TRUE(link.Start(TestLink::kSerial).ok);
  link.CloseToolLink();
  TempImage image(300);
  const std::vector<std::string> args{"--port", link.DevicePath(), "--baud", "115200", "--json", "download",
                                      image.path()};
  CliResult r = RunCli(args);
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;

  // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_CLOEXEC keeps
  // this descriptor out of other programs the test process starts.
  const int fd = open(link.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  testsupport::HolderProcess holder({fd});
  // Closes the test's own copy, so that the descriptor opened above stays open in the holder
  // alone.
  close(fd);
  ASSERT_TRUE(holder.Ok());
  r = RunCli(args);
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const std::string named = "held open by sleep (pid " + std::to_string(holder.Pid()) + ")";
  EXPECT_NE(r.err.find("lorvane-iap: warning: " + link.DevicePath() + " is also " + named), std::string::npos)
      << r.err;
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  ASSERT_TRUE(v.contains("warnings")) << r.out;
  ASSERT_EQ(v["warnings"].size(), 1u) << r.out;
  EXPECT_NE(v["warnings"][0].get<std::string>().find(named), std::string::npos) << r.out;
}

// The first check makes sure that the trace recorded traffic at all; an empty or unreadable file
// would pass the second one by itself.
TEST_P(FieldLinkTest, ACleanDownloadTracesNoDiscardedBytes) {
  SimLink link;
  Serve(link);
  TempImage image(640);
  ScratchFile trace(".log");
  const CliResult r = Run(link, {"--trace", trace.path(), "download", image.path()});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const std::string text = ReadFile(trace.path());
  EXPECT_NE(text.find(" received "), std::string::npos) << text;
  EXPECT_EQ(text.find("discarded"), std::string::npos) << text;
}

// The trace holds the whole image in hex: it must not overwrite the image,
// follow a planted link, or be readable by others.
TEST_F(ProcessGlobalsTest, ATraceThatWouldHarmAnInputIsRefusedBeforeAnythingOpens) {
  SimLink link;
  ASSERT_TRUE(link.Start(TestLink::kTcp).ok);
  link.CloseToolLink();
  const std::string port = std::to_string(link.TcpPort());
  TempImage image(300);
  // Holds nothing but the end-of-file record. That is enough, as the trace name is refused before
  // the image's content matters.
  TempImage hexImage(std::vector<uint8_t>{':', '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F', '\n'}, ".hex");
  // A copy from before the runs, compared with the file afterwards to show that no refused trace
  // touched it.
  const std::string imageText(image.bytes().begin(), image.bytes().end());
  ScratchFile otherName(".log");
  // link() fails if the new name exists, so the scratch file goes first. Its object still removes
  // the new name at the end.
  std::remove(otherName.path().c_str());
  ASSERT_EQ(::link(image.path().c_str(), otherName.path().c_str()), 0) << "a second name of the image";
  ScratchFile victim(".txt");
  victim.Write("keep me");
  ScratchFile planted(".log");
  std::remove(planted.path().c_str());
  ASSERT_EQ(symlink(victim.path().c_str(), planted.path().c_str()), 0);
  struct Case {
    const char* name;
    std::string image;
    std::string trace;
    std::string says;
  };
  // The hard link has a different path but is the same file, so comparing names would not catch
  // it. The symbolic link points at a file that is not the image, and it is refused for being a
  // link.
  const Case cases[] = {
      {"the image itself", image.path(), image.path(), "--trace " + image.path() + " is the image"},
      {"a hard link to the image", image.path(), otherName.path(), "--trace " + otherName.path() + " is the image"},
      {"the HEX file", hexImage.path(), hexImage.path(), "is the image " + hexImage.path()},
      {"a planted link", image.path(), planted.path(), "cannot write trace file " + planted.path() + ": it is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r =
        RunCli({"--host", "127.0.0.1", "--tcp-port", port, "--json", "--trace", c.trace, "download", c.image});
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    const Json v = ParseJsonText(r.out);
    ASSERT_TRUE(v.is_object()) << r.out;
    EXPECT_EQ(v.at("outcome"), "trace file refused");
    EXPECT_NE(v.value("detail", "").find(c.says), std::string::npos) << r.out;
  }
  EXPECT_EQ(ReadFile(image.path()), imageText);
  // Opening the planted name for writing would have followed the link and emptied this file.
  EXPECT_EQ(ReadFile(victim.path()), "keep me");
  EXPECT_EQ(link.unit().GetCounters().framesHandled, 0u);
}

// Tries a name that is free and a file that already exists with wider permissions. Both must end
// with mode 0600, and the old content must be gone.
TEST_F(ProcessGlobalsTest, ATraceFileIsReadableByItsOwnerAlone) {
  SimLink link;
  ASSERT_TRUE(link.Start(TestLink::kTcp).ok);
  link.CloseToolLink();
  ScratchFile fresh(".log");
  std::remove(fresh.path().c_str());
  ScratchFile existing(".log");
  existing.Write("OLD TRACE CONTENT\n");
  // mkstemps creates files with mode 0600, so without this step the second case would pass even if
  // the tool left the permissions alone.
  ASSERT_EQ(chmod(existing.path().c_str(), 0644), 0);
  for (const std::string& trace : {fresh.path(), existing.path()}) {
    SCOPED_TRACE(trace);
    const CliResult r =
        RunCli({"--host", "127.0.0.1", "--tcp-port", std::to_string(link.TcpPort()), "--trace", trace, "enter"});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(trace.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = ReadFile(trace);
    EXPECT_EQ(text.find("OLD TRACE"), std::string::npos) << "the old content is gone";
    EXPECT_NE(text.find("outcome: "), std::string::npos) << text;
  }
}

// The name starts with the escape byte 0x1B. The message must show it as the four characters \x1B,
// and the raw byte must not reach the terminal.
TEST_F(ProcessGlobalsTest, AHostWithTerminalEscapesIsEchoedEscaped) {
  const CliResult r = RunCli({"--host", "\x1b[2Junit", "enter"});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_NE(r.err.find("'\\x1B[2Junit' is not a host name"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

TEST_F(ProcessGlobalsTest, FieldOptionsThatDoNotGoTogether) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // The test creates none of the files named here, so the expected message has to come before any
  // complaint about a missing file. The numbers are tried just outside their limits, such as 0 and
  // 261120 for a range of 1 to 261119. With "--max-failures --json" the next option must not be
  // taken as the value. In the last case the options do fit together, but the trace file's
  // directory does not exist.
  const Case cases[] = {
      {{"--host", "127.0.0.1", "--jobs", "2", "download", "a.bin"}, "--jobs requires --hosts"},
      {{"--host", "127.0.0.1", "--report", "r.csv", "download", "a.bin"}, "--report requires --hosts"},
      {{"--hosts", "h.txt", "enter"}, "--hosts goes with the download, verify, identify and backup commands only"},
      {{"--hosts", "h.txt", "--host", "127.0.0.1", "download", "a.bin"}, "--host excludes --hosts"},
      {{"--hosts", "h.txt", "--trace", "-", "download", "a.bin"}, "each unit writes a file of its own"},
      {{"--hosts", "h.txt", "--jobs", "0", "download", "a.bin"}, "--jobs: needs a number from 1 to 4096"},
      {{"--hosts", "h.txt", "--jobs", "4097", "download", "a.bin"}, "--jobs: needs a number from 1 to 4096"},
      {{"--host", "127.0.0.1", "--canary", "2", "download", "a.bin"}, "--canary requires --hosts"},
      {{"--host", "127.0.0.1", "--max-failures", "2", "download", "a.bin"}, "--max-failures requires --hosts"},
      {{"--host", "127.0.0.1", "--retry-failed", "r.csv", "download", "a.bin"}, "--retry-failed requires --hosts"},
      {{"--host", "127.0.0.1", "--audit", "a.jsonl", "download", "a.bin"}, "--audit requires --hosts"},
      {{"--hosts", "h.txt", "--append", "download", "a.bin"}, "--append requires --report"},
      {{"--hosts", "h.txt", "--canary", "0", "download", "a.bin"}, "--canary: needs a number of units from 1"},
      {{"--hosts", "h.txt", "--max-failures", "0%", "download", "a.bin"}, "or a share from 1% to 100%, not '0%'"},
      {{"--hosts", "h.txt", "--max-failures", "--json", "download", "a.bin"}, "--max-failures needs a value"},
      {{"--host", "127.0.0.1", "--verify", "enter"}, "--verify goes with the download command only"},
      {{"--host", "127.0.0.1", "--size", "100", "identify"}, "--size goes with the backup command only"},
      {{"--host", "127.0.0.1", "--size", "0", "backup", "b.bin"}, "--size: needs a number of bytes from 1 to 261119"},
      {{"--host", "127.0.0.1", "--size", "261120", "backup", "b.bin"}, "needs a number of bytes from 1 to 261119"},
      {{"--host", "127.0.0.1", "--no-verify", "verify", "a.bin"}, "--no-verify goes with the download command only"},
      {{"--host", "127.0.0.1", "ports"}, "ports takes no link options"},
      {{"--trace", "t.log", "ports"}, "ports takes no --trace"},
      {{"--host", "127.0.0.1", "--trace", "", "enter"}, "--trace: needs a file name"},
      {{"--host", "127.0.0.1", "--trace", "/nonexistent/dir/t.log", "enter"}, "cannot write trace file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // Several cases name a host, yet after the whole table the connection flag is still clear.
  EXPECT_EQ(theApp.m_bNetConnected.load(), 0);
}

}  // namespace
