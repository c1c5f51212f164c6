// download writes only what differs: the unit's flash is compared first, and
// the erase and the writes begin at the first page that differs. Judged by
// the simulated unit's own erases and writes, over both links.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "cli/iap_cli.h"
#include "cli/json.h"
#include "protocol/flow.h"
#include "sim/sample_image.h"
#include "support/cli_run.h"
#include "support/download_run.h"
#include "support/sim_link.h"
#include "support/temp_image.h"

namespace {

constexpr uint32_t kStart = 0x08004000;
constexpr uint32_t kPage = 1024;
// Where a round that finds nothing to write says it began: the page past the image's last.
constexpr const char* kNothingLeft = "0x08005000";

// What the unit did, from its own notes: the erases ("0x08004C00, 1 pages")
// and the writes, the record's apart from the image's.
class UnitNotes {
 public:
  explicit UnitNotes(sim::Unit& unit) {
    unit.SetTrace([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back(line);
    });
  }
  std::vector<std::string> Erases() const { return After("erase "); }
  size_t RecordWrites() const { return Count("write 0x08003000"); }
  size_t PieceWrites() const { return Count("write 0x08") - RecordWrites(); }

 private:
  std::vector<std::string> After(const std::string& head) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> found;
    for (const std::string& l : m_lines) {
      const size_t at = l.find(head);
      if (at != std::string::npos) found.push_back(l.substr(at + head.size(), l.find(':', at) - at - head.size()));
    }
    return found;
  }
  size_t Count(const std::string& head) const { return After(head).size(); }

  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// The unit holds `flash` from the image's start, and `record` at its place.
void Hold(sim::Unit& unit, const Bytes& flash, const Bytes& record) {
  ASSERT_TRUE(unit.PokeFlash(kStart, flash));
  ASSERT_TRUE(unit.PokeFlash(kInfoRecordAddr, record));
}

Bytes WithChange(Bytes bytes, size_t at) {
  bytes[at] ^= 0x5A;
  return bytes;
}

// An image whose every byte after the vector table is the same: a unit that
// answers a read with the last read's bytes would pass for it anywhere.
Bytes Plain(size_t size, uint8_t fill) {
  Bytes image(size, fill);
  sim::StampVectorTable(image.data(), image.size());
  return image;
}

class WriteDiffersTest : public CliLinkTest {
 protected:
  Json Download(SimLink& link, std::vector<std::string> tail, CliResult* result = nullptr) {
    tail.insert(tail.begin(), "--json");
    const CliResult r = Run(link, tail);
    if (result != nullptr) *result = r;
    const Json v = ParseJsonText(r.out);
    EXPECT_TRUE(v.is_object()) << r.out << r.err;
    return v.is_object() ? v : Json::object();
  }
};

INSTANTIATE_TEST_SUITE_P(Links, WriteDiffersTest, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const auto& info) { return TestLinkName(info.param); });

// 4000 bytes: pages 0 to 3, the last one partly used; the erase of the whole
// image asks for 4 pages.
TEST_P(WriteDiffersTest, OnlyThePagesFromTheFirstDifferenceAreErasedAndWritten) {
  const TempImage image(4000);
  const Bytes& bytes = image.bytes();
  const Bytes record = RecordFor(4000);
  const Bytes erasedRecord(8, 0xFF);
  const Bytes otherRecord = RecordFor(5000);
  struct Case {
    const char* name;
    Bytes flash;            // what the unit holds from 0x08004000 before
    Bytes record;           // and at its record
    bool recordOwnPage;     // a bootloader whose record has a page of its own
    bool full;              // --full
    std::vector<std::string> erases;
    size_t pieces;          // pieces written
    size_t recordWrites;
    bool alreadyCurrent;
    int pagesSkipped;
    const char* fromAddress;
  };
  const Case cases[] = {
      {"identical", bytes, record, false, false, {}, 0, 0, true, 4, kNothingLeft},
      {"identical, record on its own page", bytes, record, true, false, {}, 0, 0, true, 4, kNothingLeft},
      {"an erased unit", Bytes(4000, 0xFF), erasedRecord, false, false, {"0x08004000, 4 pages"}, 63, 1, false, 0,
       "0x08004000"},
      {"identical with --full", bytes, record, false, true, {"0x08004000, 4 pages"}, 63, 1, false, 0, "0x08004000"},
      {"the first byte differs", WithChange(bytes, 0), record, false, false, {"0x08004000, 4 pages"}, 63, 1, false, 0,
       "0x08004000"},
      // Past the probe's first read, still in the first page.
      {"the first page's end differs", WithChange(bytes, kPage - 1), record, false, false, {"0x08004000, 4 pages"}, 63,
       1, false, 0, "0x08004000"},
      {"only the last byte differs", WithChange(bytes, 3999), record, false, false, {"0x08004C00, 1 pages"}, 15, 1,
       false, 3, "0x08004C00"},
      // The erase leaves the record of such a unit: it is written again all the same.
      {"the third page differs, record on its own page", WithChange(bytes, 2 * kPage + 7), record, true, false,
       {"0x08004800, 2 pages"}, 31, 1, false, 2, "0x08004800"},
      {"only the record is erased", bytes, erasedRecord, false, false, {}, 0, 1, false, 4, kNothingLeft},
      // A record of other bytes takes no write over it: its own page is
      // erased, which this unit refuses, so the image's last page goes.
      {"the record holds other bytes", bytes, otherRecord, false, false,
       {"0x08003000, 1 pages", "0x08004C00, 1 pages"}, 15, 1, false, 3, "0x08004C00"},
      // Here the record's page is erased, and nothing of the image.
      {"the record holds other bytes on its own page", bytes, otherRecord, true, false, {"0x08003000, 1 pages"}, 0, 1,
       false, 4, kNothingLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::UnitConfig config;
    config.faults.recordOwnPage = c.recordOwnPage;
    SimLink link(config);
    Hold(link.unit(), c.flash, c.record);
    UnitNotes notes(link.unit());
    Serve(link);
    std::vector<std::string> tail = {"download", image.path()};
    if (c.full) tail.insert(tail.begin(), "--full");
    CliResult r;
    const Json v = Download(link, tail, &r);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(link.unit().ReadFlash(kStart, 4000), bytes);
    EXPECT_EQ(link.unit().ReadFlash(kInfoRecordAddr, 8), record);
    EXPECT_EQ(notes.Erases(), c.erases);
    EXPECT_EQ(notes.PieceWrites(), c.pieces);
    EXPECT_EQ(notes.RecordWrites(), c.recordWrites);
    EXPECT_EQ(link.unit().GetMode(), sim::Mode::kApplication) << "told to leave its bootloader";
    EXPECT_EQ(v.value("outcome", ""), "Download Complete!");
    EXPECT_EQ(v.value("already_current", !c.alreadyCurrent), c.alreadyCurrent);
    EXPECT_EQ(v.value("pages_skipped", -1), c.pagesSkipped);
    ASSERT_TRUE(v.contains("rounds") && v["rounds"].size() == 1u) << v.dump();
    EXPECT_EQ(v["rounds"][0].value("from_address", ""), c.fromAddress);
    EXPECT_EQ(v.at("read_back").value("image_equal", false), true) << "the whole image is proven, skipped or not";
    const bool told = r.err.find("The unit already held the image and its record") != std::string::npos;
    EXPECT_EQ(told, c.alreadyCurrent) << r.err;
  }
}

// Without --json the line follows "Download Complete!" among the status
// texts, and an identical image costs no read-back after the comparison.
TEST_P(WriteDiffersTest, AnIdenticalReflashSaysTheUnitHeldTheImage) {
  const TempImage image(3000);
  SimLink link;
  Hold(link.unit(), image.bytes(), RecordFor(3000));
  Serve(link);
  const CliResult r = Run(link, {"download", image.path()});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, Lines({Opened(), "下载中...", "Comparing with the unit...", "Download Complete!",
                          "The unit already held the image and its record: nothing was erased or written.",
                          Closed()}));
  const sim::Counters counts = link.unit().GetCounters();
  EXPECT_EQ(counts.framesByCode[kCmdErase] + counts.framesByCode[kCmdWrite], 0u);
  EXPECT_EQ(counts.framesByCode[kCmdExitIap], 1u);
}

// The worst timelines of the comparison: each must end with the image in
// flash, and never with a skip the reads did not prove.
TEST_P(WriteDiffersTest, AComparisonTheUnitOrLinkSpoilsWritesWhatItCannotProve) {
  // A unit whose reads of the last page answer the last read's bytes: in an
  // image of one byte over and over they pass for the image there.
  const Bytes plain = Plain(4000, 0x5A);
  const TempImage plainImage(plain);
  Bytes plainButEnd = plain;
  std::fill(plainButEnd.end() - 16, plainButEnd.end(), uint8_t{0x00});
  sim::UnitConfig stale;
  stale.faults[sim::Fault::kStaleRead] = sim::Trigger::Always();
  stale.faults.staleFromAddr = kStart + 3 * kPage;
  // Frames: 1 the enter, 2 and 3 the probe, 4 the comparison's first read.
  sim::UnitConfig restart;
  restart.faults[sim::Fault::kResetToApp] = sim::Trigger::AtFrames({5});
  sim::UnitConfig deaf;
  deaf.faults[sim::Fault::kDropRequest] = sim::Trigger::AtFrames({5, 6, 7, 8, 9, 10, 11, 12, 13});
  const TempImage image(4000);
  const Bytes lastDiffers = WithChange(image.bytes(), 3999);
  struct Case {
    const char* name;
    const sim::UnitConfig& config;
    const TempImage& image;
    Bytes flash;
    bool wholeImage;  // written from its start: nothing the comparison read is trusted
  };
  const Case cases[] = {
      {"stale reads in the last page", stale, plainImage, plainButEnd, false},
      {"a restart during the comparison", restart, image, lastDiffers, true},
      {"the unit deaf during the comparison", deaf, image, lastDiffers, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimLink link(c.config);
    Hold(link.unit(), c.flash, RecordFor(4000));
    UnitNotes notes(link.unit());
    Serve(link);
    CliResult r;
    const Json v = Download(link, {"download", c.image.path()}, &r);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(link.unit().ReadFlash(kStart, 4000), c.image.bytes());
    EXPECT_EQ(link.unit().ReadFlash(kInfoRecordAddr, 8), RecordFor(4000));
    EXPECT_FALSE(v.value("already_current", true));
    const std::vector<std::string> erases = notes.Erases();
    ASSERT_FALSE(erases.empty());
    if (c.wholeImage) {
      EXPECT_EQ(erases.back(), "0x08004000, 4 pages");
      EXPECT_EQ(v.value("pages_skipped", -1), 0);
    } else {
      EXPECT_EQ(erases.back(), "0x08004C00, 1 pages");
    }
  }
}

// Connection closed by the unit during the comparison (TCP): the next round
// opens it again and writes the whole image.
class WriteDiffersTcpTest : public ProcessGlobalsTest {};

TEST_F(WriteDiffersTcpTest, ALinkDroppedDuringTheComparisonGoesOnFromTheImagesStart) {
  sim::UnitConfig config;
  config.faults[sim::Fault::kCloseLink] = sim::Trigger::AtFrames({5});
  SimLink link(config);
  const TempImage image(4000);
  Hold(link.unit(), WithChange(image.bytes(), 3999), RecordFor(4000));
  UnitNotes notes(link.unit());
  ASSERT_TRUE(link.Start(TestLink::kTcp).ok);
  link.CloseToolLink();
  std::vector<std::string> args = CliLinkArgs(TestLink::kTcp, link);
  args.insert(args.end(), {"--json", "download", image.path()});
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  EXPECT_EQ(link.unit().ReadFlash(kStart, 4000), image.bytes());
  EXPECT_EQ(notes.Erases(), std::vector<std::string>{"0x08004000, 4 pages"});
  EXPECT_EQ(v.value("pages_skipped", -1), 0);
  ASSERT_GE(v.at("rounds").size(), 2u) << v.dump();
}

// Ctrl-C while the unit is compared: nothing is erased or written, and the
// unit is left in its bootloader (no exit goes out once the operator
// stopped), holding what it held.
TEST_P(WriteDiffersTest, CtrlCDuringTheComparisonErasesNothing) {
  SimLink link;
  const TempImage image(4000);
  const Bytes before = WithChange(image.bytes(), 3999);
  Hold(link.unit(), before, RecordFor(4000));
  // As the comparison reads the third page.
  link.unit().SetTrace([](const std::string& line) {
    if (line.find("read 0x080048") != std::string::npos) raise(SIGINT);
  });
  Serve(link);
  CliResult r;
  const Json v = Download(link, {"download", image.path()}, &r);
  EXPECT_EQ(r.code, kExitInterrupted) << r.err;
  const sim::Counters counts = link.unit().GetCounters();
  EXPECT_EQ(counts.framesByCode[kCmdErase] + counts.framesByCode[kCmdWrite] + counts.framesByCode[kCmdExitIap], 0u);
  EXPECT_EQ(link.unit().ReadFlash(kStart, 4000), before);
  EXPECT_EQ(link.unit().GetMode(), sim::Mode::kBootloader);
  EXPECT_EQ(v.value("failed_step", ""), "pre-read");
  EXPECT_NE(v.value("unit_holds", "").find("nothing was erased or written"), std::string::npos) << v.dump();
  EXPECT_FALSE(v.value("already_current", true));
}

// A record refused over an image the unit held: the text says what stands.
TEST_P(WriteDiffersTest, ARecordRefusedOverAnImageTheUnitHeldIsToldAsSuch) {
  sim::UnitConfig config;
  config.faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
  config.faults.failWriteAddr = kInfoRecordAddr;
  SimLink link(config);
  const TempImage image(3000);
  Hold(link.unit(), image.bytes(), Bytes(8, 0xFF));
  Serve(link);
  CliResult r;
  const Json v = Download(link, {"--rounds", "1", "download", image.path()}, &r);
  EXPECT_EQ(r.code, kExitNotConfirmed) << r.err;
  EXPECT_EQ(v.value("failed_step", ""), "record");
  EXPECT_TRUE(v.value("record_written", false));
  EXPECT_EQ(v.value("unit_holds", ""),
            "the unit holds the new image, read back right, and a record that was not read back: download again");
  EXPECT_EQ(link.unit().GetCounters().framesByCode[kCmdErase], 0u);
}

// The passes the progress events name: the comparison, then the writes from
// the page that differs, then the read-back of the whole image.
TEST_P(WriteDiffersTest, ProgressNamesTheComparisonTheWritesAndTheReadBack) {
  const TempImage image(4000);
  SimLink link;
  Hold(link.unit(), WithChange(image.bytes(), 3999), RecordFor(4000));
  Serve(link);
  const CliResult r = Run(link, {"--json-lines", "download", image.path()});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  std::vector<std::string> passes;
  size_t from = 0;
  for (size_t end = r.out.find('\n'); end != std::string::npos; from = end + 1, end = r.out.find('\n', from)) {
    const Json event = ParseJsonText(r.out.substr(from, end - from));
    if (!event.is_object() || event.value("event", "") != "progress") continue;
    const std::string pass = event.value("pass", "");
    if (passes.empty() || passes.back() != pass) passes.push_back(pass);
  }
  EXPECT_EQ(passes, (std::vector<std::string>{"comparing", "writing", "reading back"})) << r.out;
}

// The events' end carries the same facts as the summary.
TEST_P(WriteDiffersTest, TheEndEventTellsWhatWasSkipped) {
  const TempImage image(2500);
  SimLink link;
  Hold(link.unit(), image.bytes(), RecordFor(2500));
  Serve(link);
  const CliResult r = Run(link, {"--json-lines", "download", image.path()});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  const Json end = ParseJsonText(last);
  ASSERT_TRUE(end.is_object()) << r.out;
  EXPECT_EQ(end.value("event", ""), "end");
  EXPECT_TRUE(end.value("already_current", false));
  EXPECT_EQ(end.value("pages_skipped", -1), 3);
}

}  // namespace
