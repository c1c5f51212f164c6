// lorvane-bench: downloads images into the simulated unit with the
// command-line tool and prints, as a Markdown table, how the tool's time
// compares with a minimal reference client over TCP and with the wire limit
// over a paced serial line, and what the tool costs in CPU and memory.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "bench/exchange.h"
#include "bench/reference_client.h"
#include "bench/soak_judge.h"
#include "bench/tool_process.h"
#include "sim/pty_server.h"
#include "sim/tcp_server.h"

namespace {
using Clock = std::chrono::steady_clock;
using measure::kLargestImage;

// EraseTable also takes this as the size of a flash page.
constexpr uint32_t kKiB = 1024;
// Leaves room for slow lines: 64 KiB at 9600 baud need about 68 s (65536 x 10 / 9600) to cross the
// line once, and a read-back crosses it again.
constexpr int kToolLimitMs = 10 * 60 * 1000;
constexpr int kReferenceAnswerMs = 2000;
// The tables pass a baud rate of 0 to mean TCP, so a serial row needs a rate other than 0.
constexpr uint32_t kSerialBaud = 115200;

// Defaults that ParseArgs overwrites. Of the four flags that select a single table, main obeys the
// first one set, in the order read-back, latency, erase, reflash. Next to such a flag, quick
// matters only to the read-back table, the one that takes its sizes from main.
struct Options {
  std::string tool;
  int repeat = 9;           // TCP runs per size; the median is shown
  uint32_t writeMs = 1;     // the unit's processing time per piece (and per record write)
  uint32_t eraseMsPerPage = 2;
  bool quick = false;       // the 16 KiB rows only
  bool readBackOnly = false;  // the read-back's cost alone
  bool latencyOnly = false;   // the latency and low-baud rows alone
  bool eraseOnly = false;     // the slow erases alone
  bool reflashOnly = false;   // a download into a unit that holds the image, or another one, alone
};

// Times when the unit took the erase and the leave request: the span
// between them is the download's data phase, free of start-up and wake-up.
class PhaseClock {
 public:
  // The callback keeps a pointer to this clock, so the clock must not move or go away while the
  // unit can still trace. Scene holds both as members for that reason.
  void Attach(sim::Unit& unit) {
    unit.SetTrace([this](const std::string& line) { OnLine(line); });
  }
  // Runs from the first erase to the last leave: erases at 1.0 s and 1.2 s with leaves at 3.0 s
  // and 3.1 s give 2.1. It is 0.0 when either is missing, as in a download that erased nothing.
  double Seconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return erase_ && leave_ ? std::chrono::duration<double>(leaveAt_ - eraseAt_).count() : 0.0;
  }

 private:
  // Takes the command code from a trace line that begins with "frame ": the two characters after
  // the first ": " are read as hexadecimal and the top bit is dropped, so "A1" and "21" both give
  // 0x21. Other lines are ignored.
  void OnLine(const std::string& line) {
    if (line.compare(0, 6, "frame ") != 0) return;
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) return;
    const unsigned code = std::strtoul(line.substr(colon + 2, 2).c_str(), nullptr, 16) & 0x7F;
    std::lock_guard<std::mutex> lock(mutex_);
    if (code == sim::kCmdErase) ++erases_;
    // A write before the first erase does not count, and later writes do not move the time. Later
    // erases still raise erases_ but leave eraseAt_ alone.
    if (code == sim::kCmdWrite && erase_ && !written_) {
      written_ = true;
      writtenAt_ = Clock::now();
    }
    if (code == sim::kCmdErase && !erase_) {
      erase_ = true;
      eraseAt_ = Clock::now();
    } else if (code == sim::kCmdLeave) {
      leave_ = true;
      leaveAt_ = Clock::now();
    }
  }
  mutable std::mutex mutex_;
  bool erase_ = false;
  bool leave_ = false;
  bool written_ = false;  // the first write after the first erase
  uint32_t erases_ = 0;   // erase requests the unit took
  Clock::time_point eraseAt_;
  Clock::time_point leaveAt_;
  Clock::time_point writtenAt_;

 public:
  // From the unit taking the first erase request to it taking the first
  // write: the whole erase, with every range's exchange.
  double EraseSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Also 0.0 when an erase was seen but no write followed it.
    return erase_ && written_ ? std::chrono::duration<double>(writtenAt_ - eraseAt_).count() : 0.0;
  }
  uint32_t EraseRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return erases_;
  }
};

// What one download gave, by the tool or by the reference client. ReferenceRun fills only ok,
// seconds, phaseSeconds and note, so the CPU, memory, erase and write figures mean something for
// tool runs alone. The times may be set on a failed run too, so ok has to be looked at before they
// are used.
struct Run {
  bool ok = false;
  double seconds = 0;
  double phaseSeconds = 0;
  double eraseSeconds = 0;
  uint32_t eraseRequests = 0;
  uint32_t writes = 0;  // write requests the unit took (pieces and record)
  double cpuSeconds = 0;
  long peakRssKiB = 0;
  std::string note;  // why it is not ok
};

// A fresh simulated unit on its own link for one download: TCP on an
// ephemeral port of 127.0.0.1 (baud 0), or a pseudo-terminal paced at baud.
class Scene {
 public:
  // answerLateMs: every answer leaves that late, while the unit goes on
  // taking requests (a slow line, or a TCP round trip).
  Scene(uint32_t baud, const sim::Timing& timing, uint32_t answerLateMs = 0)
      : baud_(baud), unit_(Config(timing, answerLateMs)), tcp_(unit_), pty_(unit_) {
    // Attached before Start can open the link, so that no frame goes by untimed.
    phase_.Attach(unit_);
  }
  bool Start(std::string* error) {
    // Starts one of the two servers. It has to come before ToolArgs and Reference, which ask that
    // server for its device path or for the port it was given.
    return baud_ != 0 ? pty_.Start(baud_, error) : tcp_.Start("127.0.0.1", 0, error);
  }
  void Stop() {
    tcp_.Stop();
    pty_.Stop();
  }
  // The link options come first, then the command and the image path. ToolDownload puts further
  // options in front of all of them.
  std::vector<std::string> ToolArgs(const std::string& image) const {
    if (baud_ != 0) return {"--port", pty_.DevicePath(), "--baud", std::to_string(baud_), "download", image};
    return {"--host", "127.0.0.1", "--tcp-port", std::to_string(tcp_.Port()), "download", image};
  }
  measure::ReferenceResult Reference(const std::vector<uint8_t>& image) {
    return baud_ != 0 ? measure::ReferenceDownloadSerial(pty_.DevicePath(), image, kReferenceAnswerMs)
                      : measure::ReferenceDownloadTcp(tcp_.Port(), image, kReferenceAnswerMs);
  }
  // Compares just the image's own bytes: what lies behind them in the flash, and the record, are
  // not looked at.
  bool FlashHolds(const std::vector<uint8_t>& image) const {
    return unit_.ReadFlash(measure::kImageStart, static_cast<uint32_t>(image.size())) == image;
  }
  // The unit holds image and its record before the download.
  void Hold(const std::vector<uint8_t>& image) {
    unit_.PokeFlash(measure::kImageStart, image);
    const uint32_t size = static_cast<uint32_t>(image.size());
    std::vector<uint8_t> record;
    // The record is the start address and then the size, each as four bytes with the lowest first:
    // a size of 65536 is stored as 00 00 01 00.
    for (uint32_t v : {measure::kImageStart, size}) {
      for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    unit_.PokeFlash(measure::kInfoRecord, record);
  }
  uint32_t Frames(uint8_t code) const { return unit_.GetCounters().framesByCode[code]; }
  double PhaseSeconds() const { return phase_.Seconds(); }
  const PhaseClock& Phase() const { return phase_; }

 private:
  // Static because the constructor's initializer list calls it to build unit_, before the other
  // members exist. Without a delay the fault is left unset, so answers are not held back.
  static sim::UnitConfig Config(const sim::Timing& timing, uint32_t answerLateMs) {
    sim::UnitConfig config;
    config.timing = timing;
    if (answerLateMs > 0) {
      config.faults[sim::Fault::kLineDelay] = sim::Trigger::Always();
      config.faults.lineDelayMs = answerLateMs;
    }
    return config;
  }
  uint32_t baud_;
  // Declared before the two servers, which are built from it: members are destroyed in reverse
  // order, so the unit outlives both.
  sim::Unit unit_;
  PhaseClock phase_;
  sim::TcpServer tcp_;
  sim::PtyServer pty_;
};

// Writes the image to a new temporary file and returns its path, which the caller has to unlink.
// An empty string means the file could not be created, or that a single write did not take the
// whole image.
std::string WriteImage(const std::vector<uint8_t>& image) {
  char path[] = "/tmp/lorvane-bench-XXXXXX.bin";
  // The 4 is the length of ".bin", the suffix behind the six X characters that mkstemps replaces.
  const int fd = ::mkstemps(path, 4);
  if (fd < 0) return "";
  const bool written = ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
  ::close(fd);
  return written ? path : "";
}

Run ToolDownload(const Options& o, const std::vector<uint8_t>& image, uint32_t baud, const sim::Timing& timing,
                 const std::vector<std::string>& options = {}, uint32_t answerLateMs = 0,
                 const std::vector<uint8_t>* held = nullptr) {
  Scene scene(baud, timing, answerLateMs);
  // The flash is filled before the link opens, so the tool cannot meet a unit that is only half
  // prepared.
  if (held != nullptr) scene.Hold(*held);
  Run r;
  std::string error;
  if (!scene.Start(&error)) {
    r.note = "the simulated unit did not start: " + error;
    return r;
  }
  const std::string path = WriteImage(image);
  if (path.empty()) {
    r.note = "cannot write the image file";
    return r;
  }
  std::vector<std::string> args = scene.ToolArgs(path);
  // Options such as --full go in front of the link options, ahead of the download command.
  args.insert(args.begin(), options.begin(), options.end());
  const measure::ToolRun run = measure::RunTool(o.tool, args, kToolLimitMs);
  ::unlink(path.c_str());
  // The link is stopped before the clock, the counters and the flash are read, so the figures no
  // longer change between one read and the next.
  scene.Stop();
  r.seconds = run.wallSeconds;
  r.phaseSeconds = scene.PhaseSeconds();
  r.eraseSeconds = scene.Phase().EraseSeconds();
  r.eraseRequests = scene.Phase().EraseRequests();
  r.writes = scene.Frames(sim::kCmdWrite);
  r.cpuSeconds = run.cpuSeconds;
  r.peakRssKiB = run.peakRssKiB;
  const std::string status = measure::LastTextOf(run.output, measure::StatusTexts());
  // A run is ok only if the tool started, exited with 0, ended on kTextComplete and left the image
  // in the flash. The checks go in that order, so the note names the first one that failed and a
  // tool that reports success over a wrong flash is still caught.
  if (!run.started) {
    r.note = run.error;
  } else if (run.exitCode != 0 || status != measure::kTextComplete) {
    r.note = "the tool ended with \"" + status + "\", exit code " + std::to_string(run.exitCode);
    // Without a known status text the note would say little, so the first 200 characters of the
    // output are added.
    if (status.empty()) r.note += ": " + run.output.substr(0, 200);
  } else if (!scene.FlashHolds(image)) {
    r.note = "the flash differs from the image";
  } else {
    r.ok = true;
  }
  return r;
}

Run ReferenceRun(const std::vector<uint8_t>& image, uint32_t baud, const sim::Timing& timing) {
  Scene scene(baud, timing);
  Run r;
  // Start writes its error straight into the note, and ok is still false.
  if (!scene.Start(&r.note)) return r;
  const measure::ReferenceResult result = scene.Reference(image);
  scene.Stop();
  r.seconds = result.seconds;
  r.phaseSeconds = scene.PhaseSeconds();
  // The flash is compared only after the client reports success. A client error therefore keeps
  // its own text, and the note about a differing flash is left for a client that believed it was
  // done.
  r.ok = result.ok && scene.FlashHolds(image);
  r.note = result.ok ? (r.ok ? "" : "the flash differs from the image") : result.error;
  return r;
}

// The run with the median time of several; a failed run wins, to be seen.
template <typename F>
Run Median(int repeat, F once) {
  std::vector<Run> runs;
  for (int i = 0; i < repeat; ++i) {
    runs.push_back(once());
    // The first failure ends the series, and the repeats still to come are not run.
    if (!runs.back().ok) return runs.back();
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  // Nine runs give index 4, the middle one; an even count gives the upper of the two middle runs,
  // so four give index 2. The whole Run is returned, so phase, CPU and memory belong to the same
  // run as the time. With repeat below 1 there would be no element to return.
  return runs[runs.size() / 2];
}

// Whole multiples of 1024 are shown in KiB, others in bytes: 65536 gives "64 KiB" and 261119 gives
// "261119 B".
std::string SizeName(uint32_t bytes) {
  char text[48];
  if (bytes % kKiB == 0) {
    std::snprintf(text, sizeof text, "%u KiB", bytes / kKiB);
  } else {
    std::snprintf(text, sizeof text, "%u B", bytes);
  }
  return text;
}

// Scales to one MiB so that sizes can be compared: 0.05 s of CPU for 64 KiB is 50 / 0.0625 = 800
// ms/MiB.
double CpuMsPerMiB(const Run& r, uint32_t bytes) { return r.cpuSeconds * 1000.0 / (bytes / (1024.0 * 1024.0)); }

// Callers compute value before ok is known, so after a failed run it may come from a division by
// zero; testing ok first keeps it out of the table. The format must take exactly one double, which
// is why counts are passed with "%.0f".
std::string Cell(const Run& r, double value, const char* format) {
  if (!r.ok) return "failed";
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// One line under the table for a row that failed, saying how.
void Failure(const std::string& row, const Run& r, std::string* lines) {
  if (!r.ok) *lines += "- " + row + " failed: " + r.note + "\n\n";
}

void TcpTable(const Options& o, const std::vector<uint32_t>& sizes) {
  // Collected here and printed after the last row, because a line of text between two rows would
  // end the Markdown table.
  std::string failures;
  std::printf("### TCP on loopback, no processing time in the unit\n\n");
  std::printf("| image | tool s | reference s | ratio | tool data phase s | reference data phase s | phase ratio | tool CPU ms/MiB | tool peak RSS MiB |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (uint32_t size : sizes) {
    // One image serves both the tool and the reference client, so each ratio compares the transfer
    // of the same bytes.
    const std::vector<uint8_t> image = measure::MakeImage(size, size);
    const Run tool = Median(o.repeat, [&] { return ToolDownload(o, image, 0, sim::Timing{}); });
    const Run ref = Median(o.repeat, [&] { return ReferenceRun(image, 0, sim::Timing{}); });
    // A ratio needs both runs. Its cell is given ref when ref failed and tool otherwise, so it
    // reads "failed" as soon as either did.
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", SizeName(size).c_str(),
                Cell(tool, tool.seconds, "%.3f").c_str(), Cell(ref, ref.seconds, "%.3f").c_str(),
                Cell(ref.ok ? tool : ref, tool.seconds / ref.seconds, "%.2f").c_str(),
                Cell(tool, tool.phaseSeconds, "%.3f").c_str(), Cell(ref, ref.phaseSeconds, "%.3f").c_str(),
                Cell(ref.ok ? tool : ref, tool.phaseSeconds / ref.phaseSeconds, "%.2f").c_str(),
                Cell(tool, CpuMsPerMiB(tool, size), "%.0f").c_str(), Cell(tool, tool.peakRssKiB / 1024.0, "%.1f").c_str());
    // Shows each finished row at once even when the output goes to a pipe or a file, where stdout
    // is normally buffered in blocks.
    std::fflush(stdout);
    Failure(SizeName(size) + ", tool", tool, &failures);
    Failure(SizeName(size) + ", reference", ref, &failures);
  }
  std::printf("\n%s", failures.c_str());
}

void SerialTable(const Options& o, const std::vector<std::pair<uint32_t, uint32_t>>& rows) {
  std::string failures;
  // The erase time per page comes first and the write time second; swapping them would still
  // compile.
  const sim::Timing timing{o.eraseMsPerPage, o.writeMs};
  std::printf("### Serial over a pseudo-terminal paced at the baud rate, unit processing %u ms per piece and %u ms "
              "per erased page\n\n", o.writeMs, o.eraseMsPerPage);
  std::printf("| image | baud | tool s | wire limit s | tool / wire limit | reference s | tool / reference | "
              "tool CPU %% of a core | tool CPU ms/MiB | tool peak RSS MiB |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& [size, baud] : rows) {
    const std::vector<uint8_t> image = measure::MakeImage(size, size);
    // The limit is computed with the same timing the simulated unit runs with, so it includes the
    // unit's processing and not just the bytes on the line.
    const measure::WireCost cost = measure::MinimalExchange(image, timing);
    const double limit = cost.Seconds(baud);
    // Each serial row is a single run, not a median, so --repeat has no effect here.
    const Run tool = ToolDownload(o, image, baud, timing);
    const Run ref = ReferenceRun(image, baud, timing);
    // The ratio to the wire limit depends on the tool's run alone, since the limit is calculated;
    // the ratio to the reference needs both runs. The CPU share is taken of wall time: 0.3 s of
    // CPU in a run of 15 s shows as 2.0.
    std::printf("| %s | %u | %s | %.3f | %s | %s | %s | %s | %s | %s |\n", SizeName(size).c_str(), baud,
                Cell(tool, tool.seconds, "%.3f").c_str(), limit, Cell(tool, tool.seconds / limit, "%.2f").c_str(),
                Cell(ref, ref.seconds, "%.3f").c_str(), Cell(ref.ok ? tool : ref, tool.seconds / ref.seconds, "%.2f").c_str(),
                Cell(tool, 100.0 * tool.cpuSeconds / tool.seconds, "%.1f").c_str(),
                Cell(tool, CpuMsPerMiB(tool, size), "%.0f").c_str(), Cell(tool, tool.peakRssKiB / 1024.0, "%.1f").c_str());
    std::fflush(stdout);
    const std::string row = SizeName(size) + " at " + std::to_string(baud) + " baud";
    Failure(row + ", tool", tool, &failures);
    Failure(row + ", reference", ref, &failures);
  }
  std::printf("\n%s", failures.c_str());
}

// Every download reads its image back before the record: what that costs
// beside a download that skips it (--no-verify), on each link and size.
void ReadBackTable(const Options& o, const std::vector<uint32_t>& sizes) {
  std::string failures;
  const sim::Timing timing{o.eraseMsPerPage, o.writeMs};
  std::printf("### The read-back's cost: the default download beside --no-verify\n\n");
  std::printf("| image | link | tool s, read back | tool s, --no-verify | ratio |\n");
  std::printf("|---|---|---|---|---|\n");
  for (uint32_t size : sizes) {
    const std::vector<uint8_t> image = measure::MakeImage(size, size);
    for (uint32_t baud : {0u, kSerialBaud}) {
      // The TCP rows take the median of o.repeat runs against a unit without processing time; the
      // serial rows are one run with the timing from the options.
      const int repeat = baud == 0 ? o.repeat : 1;
      const sim::Timing unitTiming = baud == 0 ? sim::Timing{} : timing;
      const Run full = Median(repeat, [&] { return ToolDownload(o, image, baud, unitTiming); });
      const Run skip = Median(repeat, [&] { return ToolDownload(o, image, baud, unitTiming, {"--no-verify"}); });
      const std::string link = baud == 0 ? "TCP" : std::to_string(baud) + " baud";
      // The ratio is the default download over the one without read-back, so 3.0 s beside 2.0 s
      // shows as 1.50.
      std::printf("| %s | %s | %s | %s | %s |\n", SizeName(size).c_str(), link.c_str(),
                  Cell(full, full.seconds, "%.3f").c_str(), Cell(skip, skip.seconds, "%.3f").c_str(),
                  Cell(skip.ok ? full : skip, full.seconds / skip.seconds, "%.2f").c_str());
      std::fflush(stdout);
      Failure(SizeName(size) + " over " + link + ", read back", full, &failures);
      Failure(SizeName(size) + " over " + link + ", --no-verify", skip, &failures);
    }
  }
  std::printf("\n%s", failures.c_str());
}

// Links whose answers come late: the serial line against its wire limit
// plus one latency a frame, TCP against one round trip a frame; then the
// read-back at 9600 baud beside the write.
void LatencyTable(const Options& o) {
  std::string failures;
  const sim::Timing timing{o.eraseMsPerPage, o.writeMs};
  std::printf("### Answers that come late: every answer leaves the unit that much late, the unit goes on taking "
              "requests\n\n");
  std::printf("| image | link | latency ms | tool s | wire limit + a latency a frame s | ratio |\n");
  std::printf("|---|---|---|---|---|---|\n");
  // oneWayMs is used as it stands on a serial row, but doubled on a TCP row before it becomes the
  // delay of the answers.
  struct Row {
    uint32_t size, baud, oneWayMs;
  };
  const Row rows[] = {{64 * kKiB, kSerialBaud, 0},  {64 * kKiB, kSerialBaud, 16}, {64 * kKiB, kSerialBaud, 45},
                      {64 * kKiB, kSerialBaud, 60}, {64 * kKiB, kSerialBaud, 100}, {4 * kKiB, 0, 5},
                      {4 * kKiB, 0, 50},            {4 * kKiB, 0, 105},           {4 * kKiB, 0, 150}};
  for (const Row& row : rows) {
    const std::vector<uint8_t> image = measure::MakeImage(row.size, row.size);
    const sim::Timing unitTiming = row.baud == 0 ? sim::Timing{} : timing;
    const measure::WireCost cost = measure::MinimalExchange(image, unitTiming);
    // On TCP the answer is late by the round trip: twice the one-way delay.
    const uint32_t late = row.baud == 0 ? 2 * row.oneWayMs : row.oneWayMs;
    const double wire = row.baud == 0 ? 0.0 : cost.Seconds(row.baud);
    // Each frame of the minimal exchange is charged one delay. On TCP the wire time counts as 0,
    // so 10 frames at 50 ms one way give 10 x 100 / 1000 = 1 s. A serial row with no delay is
    // measured against the plain wire limit.
    const double limit = wire + cost.frames * late / 1000.0;
    const Run tool = ToolDownload(o, image, row.baud, unitTiming, {}, late);
    const std::string link = row.baud == 0 ? "TCP, " + std::to_string(row.oneWayMs) + " ms one way"
                                           : std::to_string(row.baud) + " baud";
    std::printf("| %s | %s | %u | %s | %.3f | %s |\n", SizeName(row.size).c_str(), link.c_str(), late,
                Cell(tool, tool.seconds, "%.3f").c_str(), limit, Cell(tool, tool.seconds / limit, "%.2f").c_str());
    std::fflush(stdout);
    Failure(SizeName(row.size) + " over " + link, tool, &failures);
  }
  std::printf("\n%s", failures.c_str());
  std::printf("### The read-back at 9600 baud beside the write\n\n");
  std::printf("| image | tool s, read back | tool s, --no-verify | read-back s | read-back / write |\n");
  std::printf("|---|---|---|---|---|\n");
  const std::vector<uint8_t> image = measure::MakeImage(64 * kKiB, 64 * kKiB);
  const Run full = ToolDownload(o, image, 9600, timing);
  const Run skip = ToolDownload(o, image, 9600, timing, {"--no-verify"});
  // The last two cells need both runs. This picks the failed one if there is one, so that Cell
  // prints "failed" for them.
  const Run& both = full.ok ? skip : full;
  // The read-back's own time is the difference of the two runs: 150 s with it and 100 s without
  // give 50 s and a ratio of 0.50 to the run that only writes.
  std::printf("| 64 KiB | %s | %s | %s | %s |\n\n", Cell(full, full.seconds, "%.3f").c_str(),
              Cell(skip, skip.seconds, "%.3f").c_str(), Cell(both, full.seconds - skip.seconds, "%.3f").c_str(),
              Cell(both, (full.seconds - skip.seconds) / skip.seconds, "%.2f").c_str());
  // The first table's failures are already printed; without this they would appear again under the
  // second.
  failures.clear();
  Failure("64 KiB at 9600 baud, read back", full, &failures);
  Failure("64 KiB at 9600 baud, --no-verify", skip, &failures);
  std::printf("%s", failures.c_str());
}

// The largest image on a unit that erases slowly (a page of this family
// takes 20 to 40 ms): the erase goes out in ranges that each fit one
// attempt, so its time is the unit's own erase time plus one exchange a range.
void EraseTable(const Options& o) {
  std::string failures;
  std::printf("### Slow erases: the largest image (255 pages), unit processing %u ms per piece\n\n", o.writeMs);
  std::printf("| link | ms a page | erase requests | erase s | unit's erase time s | erase / unit's time | "
              "download s |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  const std::vector<uint8_t> image = measure::MakeImage(kLargestImage, kLargestImage);
  // The same page count the erase request carries, size / 1024 + 1: 261119 / 1024 is 254, which
  // gives 255 pages.
  const uint32_t pages = kLargestImage / kKiB + 1;
  for (uint32_t baud : {0u, kSerialBaud}) {
    for (uint32_t msAPage : {20u, 40u}) {
      // The write time from the options applies on both links here, while other tables run TCP
      // against a unit without processing time.
      const Run r = ToolDownload(o, image, baud, sim::Timing{msAPage, o.writeMs});
      // 255 pages at 20 ms are 5.1 s, and at 40 ms 10.2 s. The measured span also contains the
      // exchanges of the erase requests, so the ratio shows what they add.
      const double unitSeconds = pages * msAPage / 1000.0;
      const std::string link = baud == 0 ? "TCP" : std::to_string(baud) + " baud";
      std::printf("| %s | %u | %s | %s | %.3f | %s | %s |\n", link.c_str(), msAPage,
                  Cell(r, r.eraseRequests, "%.0f").c_str(), Cell(r, r.eraseSeconds, "%.3f").c_str(), unitSeconds,
                  Cell(r, r.eraseSeconds / unitSeconds, "%.3f").c_str(), Cell(r, r.seconds, "%.3f").c_str());
      std::fflush(stdout);
      Failure(link + " at " + std::to_string(msAPage) + " ms a page", r, &failures);
    }
  }
  std::printf("\n%s", failures.c_str());
}

// Writing only what differs: a unit that holds the image already, or
// another image from its first page on, or all but the last page, beside
// --full into the same unit.
void ReflashTable(const Options& o) {
  std::string failures;
  const sim::Timing timing{o.eraseMsPerPage, o.writeMs};
  std::printf("### Writing only what differs: the default download beside --full into a unit that holds ...\n\n");
  std::printf("| image | link | the unit holds | default s | --full s | ratio | target | erase requests | write "
              "requests |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  const uint32_t size = 64 * kKiB;
  const std::vector<uint8_t> image = measure::MakeImage(size, size);
  // Same length but another second argument to MakeImage, to get different content for the unit to
  // hold.
  const std::vector<uint8_t> other = measure::MakeImage(size, size + 1);
  std::vector<uint8_t> lastPage = image;
  // One flipped bit in the last byte is enough to make the last page differ while all pages before
  // it stay equal.
  lastPage.back() ^= 0x01;
  // held points at the vectors above, which outlive the rows. target is only printed beside the
  // measured ratio, not checked against it, and is empty where there is none.
  struct Row {
    const char* holds;
    const std::vector<uint8_t>* held;
    const char* target;
  };
  const Row rows[] = {{"the image", &image, "0.5"}, {"another image", &other, "1.01"}, {"all but the last page", &lastPage, ""}};
  for (uint32_t baud : {kSerialBaud, 0u}) {
    // Serial runs are long and steady; three give a median all the same.
    const int repeat = baud == 0 ? o.repeat : 3;
    const sim::Timing unitTiming = baud == 0 ? sim::Timing{} : timing;
    const std::string link = baud == 0 ? "TCP" : std::to_string(baud) + " baud";
    for (const Row& row : rows) {
      // Every repeat builds a new scene and fills its flash again. Without that, the second run
      // would find the image the first one wrote, and the median would measure a different case.
      const Run diff = Median(repeat, [&] { return ToolDownload(o, image, baud, unitTiming, {}, 0, row.held); });
      const Run full = Median(repeat, [&] { return ToolDownload(o, image, baud, unitTiming, {"--full"}, 0, row.held); });
      // The target is left blank on TCP. The two request counts come from the default run, not
      // from the --full run.
      std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", SizeName(size).c_str(), link.c_str(), row.holds,
                  Cell(diff, diff.seconds, "%.3f").c_str(), Cell(full, full.seconds, "%.3f").c_str(),
                  Cell(full.ok ? diff : full, diff.seconds / full.seconds, "%.3f").c_str(), baud == 0 ? "" : row.target,
                  Cell(diff, diff.eraseRequests, "%.0f").c_str(), Cell(diff, diff.writes, "%.0f").c_str());
      std::fflush(stdout);
      Failure(link + ", the unit holds " + row.holds + ", default", diff, &failures);
      Failure(link + ", the unit holds " + row.holds + ", --full", full, &failures);
    }
  }
  std::printf("\n%s", failures.c_str());
}

// Explains the columns of the TCP and serial tables, with the figures taken from the options in
// force. main prints it only when no single table was asked for.
void PrintNotes(const Options& o) {
  std::printf(
      "Images of 16 KiB, 64 KiB and %u bytes (255 KiB less one byte): the largest image the tool accepts, since\n"
      "the erase request gives the page count (size / 1024 + 1) in one byte.\n\n"
      "- tool s: wall time of build/lorvane-iap from its start to its exit (TCP: the median of %d runs),\n"
      "  reading the image and the record back as every download does. It\n"
      "  includes starting the process, opening the link and, on TCP, the 100 ms pause the tool keeps after\n"
      "  the wake bytes.\n"
      "- reference s: a minimal stop-and-wait client inside the benchmark: the same frames over a raw socket\n"
      "  or the raw terminal, each sent as soon as the previous answer is in, no pauses, no retries. On the\n"
      "  serial line it shows what the simulated line itself costs above the wire limit.\n"
      "- data phase: from the unit taking the erase request to it taking the leave request, timed in the unit.\n"
      "- wire limit: the bytes of a clean download in both directions at 10 bits a byte, plus the unit's\n"
      "  processing (%u ms per written piece and record, %u ms per erased page).\n"
      "- CPU and peak RSS: the tool process's user + system time and maximum resident set, from the kernel.\n\n",
      kLargestImage, o.repeat, o.writeMs, o.eraseMsPerPage);
}

// An option that lacks its value matches no branch and ends in the usage text, as an unknown one
// does. A value is taken as it comes, so "--tool --quick" names a tool called "--quick".
bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--tool" && hasValue) {
      o->tool = argv[++i];
    } else if (a == "--repeat" && hasValue) {
      // atoi gives 0 for text that is not a number; the lower bound turns that and negative counts
      // into 1, because Median needs at least one run.
      o->repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--write-ms" && hasValue) {
      o->writeMs = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (a == "--erase-ms-per-page" && hasValue) {
      o->eraseMsPerPage = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (a == "--quick") {
      o->quick = true;
    } else if (a == "--read-back-only") {
      o->readBackOnly = true;
    } else if (a == "--latency-only") {
      o->latencyOnly = true;
    } else if (a == "--erase-only") {
      o->eraseOnly = true;
    } else if (a == "--reflash-only") {
      o->reflashOnly = true;
    } else {
      std::fprintf(stderr,
                   "usage: lorvane-bench [--tool PATH] [--repeat N] [--write-ms N] [--erase-ms-per-page N] [--quick] "
                   "[--read-back-only] [--latency-only] [--erase-only] [--reflash-only]\n");
      return false;
    }
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Set before the arguments are parsed, so that --tool can replace it.
  o.tool = LORVANE_IAP_PROGRAM;
  if (!ParseArgs(argc, argv, &o)) return 2;
  std::vector<uint32_t> sizes = {16 * kKiB};
  if (!o.quick) sizes.insert(sizes.end(), {64 * kKiB, kLargestImage});
  if (o.readBackOnly) {
    ReadBackTable(o, sizes);
    return 0;
  }
  if (o.latencyOnly) {
    LatencyTable(o);
    return 0;
  }
  if (o.eraseOnly) {
    EraseTable(o);
    return 0;
  }
  if (o.reflashOnly) {
    ReflashTable(o);
    return 0;
  }
  PrintNotes(o);
  TcpTable(o, sizes);
  std::vector<std::pair<uint32_t, uint32_t>> serial;
  // All sizes run at 115200 baud, and the two slower rates are added for 16 KiB alone: five rows
  // in all, or three with --quick.
  for (uint32_t size : sizes) serial.emplace_back(size, kSerialBaud);
  serial.emplace_back(16 * kKiB, 57600);
  serial.emplace_back(16 * kKiB, 9600);
  SerialTable(o, serial);
  ReadBackTable(o, sizes);
  // The last three tables choose their own image sizes, so a shorter list would not shorten them;
  // --quick leaves them out.
  if (!o.quick) LatencyTable(o);
  if (!o.quick) EraseTable(o);
  if (!o.quick) ReflashTable(o);
  // Failed rows are reported in the printed tables, not through the exit code; 2 is returned for
  // bad arguments.
  return 0;
}
