/*
 * Runs planned downloads in parallel and sums up how they ended. RunSoak's workers take case
 * numbers from a shared atomic counter and call RunCase, which sets up a simulated unit with its
 * link and image file, runs the tool under the limit from BoundMs, and passes the evidence from
 * Gather to Judge. Each case has its own unit; what the workers share is the work directory and
 * the summary, which they change under one mutex. FormatSummary then turns the finished summary
 * into the report.
 */
#include "bench/soak_run.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/exchange.h"
#include "bench/soak_recovery.h"
#include "bench/tool_process.h"
#include "sim/pty_server.h"
#include "sim/tcp_server.h"

namespace measure {

namespace {
// The tool's attempts and limits, per command and link (TCP, serial).
constexpr uint32_t kHandshakes = 31;
constexpr uint32_t kHandshakePauseMs = 50;
// One try of 100 ms and five of 200 ms make 1100 ms; the serial link's five of 100 ms make 500 ms.
constexpr uint32_t kEnterTcpMs = 100 + 5 * 200;
constexpr uint32_t kEnterSerialMs = 5 * 100;
constexpr uint32_t kEraseMs = 3 * 1000;
// Three attempts of 200 ms, and of 50 ms on the serial link. The recovery timelines hold the same
// limits and attempts as constants of their own, so a change here has to be made there too.
constexpr uint32_t kWriteTcpMs = 3 * 200;
constexpr uint32_t kWriteSerialMs = 3 * 50;
constexpr uint32_t kLeaveTcpMs = 3 * 1000;
constexpr uint32_t kLeaveSerialMs = 3 * 50;
// Starting the tool (a sanitizer build is slow to start) and a loaded machine.
constexpr uint32_t kStartMs = 5000;
// Between rounds the tool closes the link and lets it settle this long.
constexpr uint32_t kRoundSettleMs = 500;
constexpr double kLoadFactor = 1.5;
// How long the tool waits for a link to come back between rounds.
constexpr uint32_t kLinkReturnMs = 10000;
// What the tool must say of a line that gives bytes but no answer.
constexpr const char* kWrongBaudReason = "check the baud rate (now 115200)";
// What the tool says after "Download Complete!" when nothing was written.
constexpr const char* kAlreadyCurrentLine = "The unit already held the image and its record";

std::vector<std::string> ToolArgs(const SoakCase& c, const std::string& device, uint16_t port,
                                  const std::string& image, int rounds) {
  std::vector<std::string> args = c.serial ? std::vector<std::string>{"--port", device, "--baud", "115200"}
                                           : std::vector<std::string>{"--host", "127.0.0.1", "--tcp-port",
                                                                      std::to_string(port)};
  // Without the option the tool uses its own default, for which BoundMs puts in
  // kToolDefaultRounds.
  if (rounds > 0) args.insert(args.end(), {"--rounds", std::to_string(rounds)});
  // One repeated byte has no vector table, and one would break the trick
  // that needs every read to look alike: the check is not under test there.
  if (c.equalBytes) args.push_back("--force-image");
  // By the usual convention "--" ends the options, so a path that begins with a dash is still read
  // as a path.
  args.insert(args.end(), {"download", "--", image});
  return args;
}

// The rounds the tool began: it announces each after the first with
// "lorvane-iap: round N of M".
int RoundsBegun(const std::string& output) {
  // Starts at 1 because the first round is not announced; output without any announcement
  // therefore counts as one round.
  int rounds = 1;
  const std::string head = "lorvane-iap: round ";
  for (size_t at = output.find(head); at != std::string::npos; at = output.find(head, at + 1)) {
    // atoi stops at the first character that is no digit, so "2 of 3" gives 2. The highest number
    // is kept rather than a count of the lines, so a repeated announcement does not add a round.
    const int n = std::atoi(output.c_str() + at + head.size());
    if (n > rounds) rounds = n;
  }
  return rounds;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed after a short write as well. Its result matters
  // because buffered bytes may fail to reach the disk only here.
  return std::fclose(f) == 0 && written;
}

Evidence Gather(const SoakCase& c, const sim::Unit& unit, const std::vector<uint8_t>& image, const ToolRun& run,
                const std::string& status) {
  Evidence e;
  e.heldImage = c.held == Held::kImage;
  e.saidAlreadyCurrent = run.output.find(kAlreadyCurrentLine) != std::string::npos;
  e.hung = run.killed;
  // A tool ended by a signal has no exit code of its own; -1 keeps it from looking like a success.
  e.exitCode = run.signal != 0 ? -1 : run.exitCode;
  e.status = status;
  e.rounds = RoundsBegun(run.output);
  e.imageSize = static_cast<uint32_t>(image.size());
  e.imageInFlash = unit.ReadFlash(kImageStart, static_cast<uint32_t>(image.size())) == image;
  const std::vector<uint8_t> record = unit.ReadFlash(kInfoRecord, sim::kInfoSize);
  std::vector<uint8_t> expected;
  // The record is the start address and the size, four bytes each, least significant first: a size
  // of 0x1234 is stored as 34 12 00 00. The vectors are compared by length too, so kInfoSize has
  // to match these eight bytes.
  for (uint32_t v : {kImageStart, static_cast<uint32_t>(image.size())}) {
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  e.recordRight = record == expected;
  e.recordErased = record == std::vector<uint8_t>(sim::kInfoSize, sim::kErasedByte);
  const sim::Counters counters = unit.GetCounters();
  e.enterFrames = counters.framesByCode[sim::kCmdEnter];
  e.eraseFrames = counters.framesByCode[sim::kCmdErase];
  e.writeFrames = counters.framesByCode[sim::kCmdWrite];
  const sim::FaultPlan faults = unit.GetFaults();
  // Only a fault that hits every read counts. With a probability below 1 some reads still get a
  // proper answer, and the unit is not held to be unreadable.
  e.cannotRead = faults[sim::Fault::kNoRead].probability >= 1.0 || faults[sim::Fault::kReadWithStatus].probability >= 1.0;
  e.changesOnOtherUnit = counters.changesOnOtherUnit;
  return e;
}

// For a case that could not be run at all. The verdict is one that RunSoak puts in its faulty
// list, so the case turns up in the report with its reason instead of vanishing.
CaseResult Refused(const SoakCase& c, const std::string& why) {
  CaseResult r;
  r.plan = c;
  r.verdict = Verdict::kWrongText;
  r.why = why;
  return r;
}
}  // namespace

uint32_t SoakSummary::Recoverable() const {
  uint32_t all = 0;
  for (uint32_t n : recoverable) all += n;
  return all;
}

double SoakSummary::RecoveredShare() const {
  const uint32_t all = Recoverable();
  return all == 0 ? 1.0 : static_cast<double>(recoverable[static_cast<int>(Verdict::kCompleted)]) / all;
}

std::string FailureKind(const std::string& status) {
  // The read-back's texts name an address and bytes; the count is per kind.
  for (const char* kind : {"Verify Error at 0x", "Verify Error: the unit did not confirm reading 0x",
                           "Verify Error: record reads "}) {
    // rfind from position 0 matches only at the start of the text. "Verify Error at 0x08004010"
    // becomes "Verify Error at 0x...", without which every address would get an entry of its own
    // in failureTexts.
    if (status.rfind(kind, 0) == 0) return std::string(kind) + "...";
  }
  return status;
}

uint32_t BoundMs(const SoakCase& c, int rounds) {
  const uint32_t pieces = (c.imageSize + kPieceBytes - 1) / kPieceBytes + 1;  // and perhaps one empty piece
  const uint32_t enter = c.serial ? kEnterSerialMs : kEnterTcpMs;
  const uint32_t write = c.serial ? kWriteSerialMs : kWriteTcpMs;
  const uint32_t leave = c.serial ? kLeaveSerialMs : kLeaveTcpMs;
  // The read-back reads the image again in pieces of 16 bytes or more
  // (what a 9600 baud line carries within a read's limit), each read as
  // long as a write at worst; and a few reads of the record and around
  // the end of the image.
  // A unit that holds anything is compared first: as many reads again.
  const uint32_t reads = (c.imageSize / 16 + 8) * (c.held == Held::kNothing ? 1 : 2);
  // A slow erase takes the unit's own time, in ranges of at most 16 pages,
  // each within the erase's limit; a lost TCP session is waited for.
  const uint32_t pages = c.imageSize / kPageBytes + 1;
  // An image of exactly 20 pages counts as 21, which makes two ranges and 6000 ms of limits. At 40
  // ms a page the unit's own time adds 840 ms.
  const uint32_t erase = kEraseMs * (pages / 16 + 1) + pages * c.unit.timing.eraseMsPerPage;
  const uint32_t reopen = c.serial ? 0 : kLinkReturnMs;
  // The handshakes alone come to 31 * (1100 + 50) = 35650 ms over TCP and 31 * (500 + 50) = 17050
  // ms on the serial link.
  const uint32_t round = kHandshakes * (enter + kHandshakePauseMs) + erase + (pieces + 1 + reads) * write + leave +
                         kRoundSettleMs + reopen;
  const uint32_t all = round * static_cast<uint32_t>(rounds > 0 ? rounds : kToolDefaultRounds);
  // Only the rounds are stretched by the load factor; the time to start is a fixed allowance.
  return kStartMs + static_cast<uint32_t>(all * kLoadFactor);
}

CaseResult RunCase(const SoakCase& c, const std::string& tool, const std::string& workDir, int rounds) {
  sim::Unit unit(c.unit);
  std::unique_ptr<RecoveryDirector> director;
  // Declared after the unit and before the servers, so it is destroyed after them but while the
  // unit still exists, as its destructor needs.
  if (RecoveryDirector::Needed(c.recovery)) director = std::make_unique<RecoveryDirector>(unit, c.recovery);
  sim::TcpServer tcp(unit);
  tcp.SetLateSession(c.lateSessionMs);
  sim::PtyServer pty(unit);
  std::string error;
  // Only the case's own link is started. TCP port 0 lets the system pick a free port, so cases
  // running side by side do not collide; the tool is told the chosen one below.
  const bool up = c.serial ? pty.Start(0, &error) : tcp.Start("127.0.0.1", 0, &error);
  if (!up) return Refused(c, "the simulated unit did not start: " + error);
  const std::vector<uint8_t> image =
      c.equalBytes ? std::vector<uint8_t>(c.imageSize, kEqualImageByte) : MakeImage(c.imageSize, c.imageSeed);
  // The case's number keeps apart the images of cases that share workDir at the same time.
  const std::string path = workDir + "/image-" + std::to_string(c.index) + ".bin";
  if (!WriteFile(path, image)) return Refused(c, "cannot write " + path);
  // What the unit held before has to be in its flash before the tool starts, since the tool
  // compares it first.
  if (c.held != Held::kNothing) {
    unit.PokeFlash(kImageStart, HeldFlash(c, image));
    unit.PokeFlash(kInfoRecord, HeldRecord(c, c.imageSize));
  }

  const ToolRun run = RunTool(tool, ToolArgs(c, pty.DevicePath(), tcp.Port(), path, rounds),
                              static_cast<int>(BoundMs(c, rounds)));
  ::unlink(path.c_str());
  // Both links are stopped before the flash and the counters are read, so that no late frame
  // changes the evidence in between.
  tcp.Stop();
  pty.Stop();
  // Checked only now, so that the image file is gone and the links are stopped even if the tool
  // never ran.
  if (!run.started) return Refused(c, run.error);

  CaseResult r;
  r.plan = c;
  r.status = LastTextOf(run.output, StatusTexts());
  r.seconds = run.wallSeconds;
  r.output = run.output;
  r.counters = unit.GetCounters();
  r.verdict = Judge(Gather(c, unit, image, run, r.status), &r.why);
  // Only a rightful failure is looked at again. Any other verdict keeps its own reason, which this
  // one would otherwise overwrite.
  if (c.WrongBaud() && r.verdict == Verdict::kFailedRightly && run.output.find(kWrongBaudReason) == std::string::npos) {
    r.verdict = Verdict::kWrongText;
    r.why = std::string("answers at a wrong baud rate, but the tool did not say \"") + kWrongBaudReason + "\"";
  }
  return r;
}

SoakSummary RunSoak(const SoakOptions& options, const std::function<void(const CaseResult&)>& progress) {
  SoakSummary summary;
  // An array and not a pointer to a literal: mkdtemp writes the name into it, and dir points into
  // the same storage.
  char dirTemplate[] = "/tmp/lorvane-soak-XXXXXX";
  const char* dir = ::mkdtemp(dirTemplate);
  // The caller gets a summary with no runs. RecoveredShare is 1 for it as well, so only the runs
  // tell this from a soak that went well.
  if (dir == nullptr) return summary;
  const std::string workDir = dir;

  std::atomic<uint32_t> next{0};
  std::mutex mutex;
  const auto start = std::chrono::steady_clock::now();
  auto work = [&] {
    // Each worker gets a different number, and stops at the first one past the end. With first 100
    // and count 3 the cases are 100, 101 and 102, whichever thread takes them.
    for (uint32_t i = next++; i < options.count; i = next++) {
      const CaseResult r =
          RunCase(PlanCase(options.seed, options.first + i, options.faults), options.tool, workDir, options.rounds);
      // Taken only after the download, so downloads overlap while their results are added one by
      // one. It is still held during progress, so a slow callback holds up the other workers.
      std::lock_guard<std::mutex> lock(mutex);
      ++summary.runs;
      ++summary.verdicts[static_cast<int>(r.verdict)];
      ++summary.byLink[r.plan.serial ? 1 : 0][static_cast<int>(r.verdict)];
      if (r.verdict == Verdict::kFailedRightly) ++summary.failureTexts[FailureKind(r.status)];
      for (int f = 0; f < sim::kFaultCount; ++f) summary.faultsApplied[f] += r.counters.faultsApplied[f];
      if (r.seconds > summary.slowestSeconds) summary.slowestSeconds = r.seconds;
      if (r.plan.combination.armed) ++summary.combinations;
      if (CombinationHit(r.plan, r.counters)) ++summary.combinationsHit;
      if (r.plan.trick != Trick::kNone) ++summary.tricks;
      if (TrickHit(r.plan, r.counters)) ++summary.tricksHit;
      if (r.plan.Recoverable()) ++summary.recoverable[static_cast<int>(r.verdict)];
      if (r.plan.recovery != Recovery::kNone) ++summary.recoveries;
      // Needs no check of the plan: RecoveryHit is false for a case without a recovery timeline.
      if (RecoveryHit(r.plan, r.counters)) ++summary.recoveriesHit;
      if (r.plan.slowErase) ++summary.slowErases[static_cast<int>(r.verdict)];
      if (r.plan.WrongBaud()) ++summary.wrongBaud[static_cast<int>(r.verdict)];
      if (r.plan.held != Held::kNothing) ++summary.held[static_cast<int>(r.verdict)];
      if (r.output.find(kAlreadyCurrentLine) != std::string::npos) ++summary.alreadyCurrent;
      if (r.verdict != Verdict::kCompleted && r.verdict != Verdict::kFailedRightly) summary.faulty.push_back(r);
      if (progress) progress(r);
    }
  };
  std::vector<std::thread> threads;
  // Counts from 1 because the calling thread works too: two jobs start one more thread, and one
  // job or fewer starts none.
  for (int j = 1; j < options.jobs; ++j) threads.emplace_back(work);
  work();
  // After the joins nobody else touches the summary, so it is read without the mutex from here on.
  for (std::thread& t : threads) t.join();
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::rmdir(dir);
  return summary;
}

std::string FormatSummary(const SoakOptions& options, const SoakSummary& s) {
  std::string text;
  char line[256];
  // Each call yields at most 255 characters and cuts the rest, so text of unknown length, such as
  // the faulty cases at the end, is appended directly. The format is not a literal to snprintf, so
  // compilers may not check the arguments against it.
  auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    text += line;
  };
  add("soak: %u downloads (seed %llu, from %u, %d at a time), %.0f s, slowest %.1f s\n", s.runs,
      static_cast<unsigned long long>(options.seed), options.first, options.jobs, s.seconds, s.slowestSeconds);
  add("%-42s %6s %6s %6s\n", "", "all", "TCP", "serial");
  // Indexed by the verdict's value, so the order must follow the enumerators of Verdict, as must
  // the arrays that RunSoak counts in.
  const char* names[kVerdictCount] = {"completed, flash equal to the image", "failed with the right status text",
                                      "failed with a wrong status text", "false successes", "hangs"};
  for (int v = 0; v < kVerdictCount; ++v) {
    add("%-42s %6u %6u %6u\n", names[v], s.verdicts[v], s.byLink[0][v], s.byLink[1][v]);
  }
  add("worst timelines (two late answers, then a lost request, refused write or lost record frame): %u planned, "
      "%u hit in full\n",
      s.combinations, s.combinationsHit);
  // The string from to_string lives until the whole call has ended, by which time add has copied
  // its characters.
  add("recoverable timelines (the worst timelines and %u planned for the rounds, %u of these hit in full), "
      "rounds %s: %u\n",
      s.recoveries, s.recoveriesHit, options.rounds > 0 ? std::to_string(options.rounds).c_str() : "the tool's default",
      s.Recoverable());
  // Stands in as the divisor when nothing was recoverable, so the shares print as 0.0 % instead of
  // dividing by zero.
  const uint32_t all = s.Recoverable() > 0 ? s.Recoverable() : 1;
  for (int v = 0; v < kVerdictCount; ++v) {
    add("  %-40s %6u %5.1f %%\n", names[v], s.recoverable[v], 100.0 * s.recoverable[v] / all);
  }
  auto each = [](const std::array<uint32_t, kVerdictCount>& byVerdict) {
    uint32_t n = 0;
    for (int v = 0; v < kVerdictCount; ++v) n += byVerdict[v];
    return n;
  };
  add("slow large erases (20 or 40 ms a page, 100 to 230 KiB), counted as recoverable: %u planned, %u completed\n",
      each(s.slowErases), s.slowErases[static_cast<int>(Verdict::kCompleted)]);
  add("answers at a wrong baud rate: %u planned, %u failed rightly, naming the baud rate\n", each(s.wrongBaud),
      s.wrongBaud[static_cast<int>(Verdict::kFailedRightly)]);
  add("units that held the image, part of it or another one before the download: %u planned, %u completed, %u "
      "false successes; %u said to hold the image already\n",
      each(s.held), s.held[static_cast<int>(Verdict::kCompleted)], s.held[static_cast<int>(Verdict::kFalseSuccess)],
      s.alreadyCurrent);
  if (options.faults == FaultSet::kHostile) {
    add("a hostile unit's worst timelines (answers twice, writes not stored, stale reads): %u planned, %u hit in "
        "full\n",
        s.tricks, s.tricksHit);
  }
  text += "failure texts:";
  for (const auto& [status, count] : s.failureTexts) add(" \"%s\" %u,", status.c_str(), count);
  // Drops the comma after the last entry. With no failure texts the line ends in its colon and
  // stays as it is.
  if (!text.empty() && text.back() == ',') text.pop_back();
  text += "\nfaults applied:";
  const auto& drawn = options.faults == FaultSet::kHostile ? kSoakFaults : kClassicSoakFaults;
  // Faults of the drawn set are listed even at a count of 0, which shows that one never fired;
  // those added below appear only with a count.
  for (sim::Fault f : drawn) add(" %s %llu,", sim::FaultName(f), static_cast<unsigned long long>(s.faultsApplied[static_cast<int>(f)]));
  // Faults that only the planned timelines arm, once they fired.
  for (int f = 0; f < sim::kFaultCount; ++f) {
    const bool listed = std::find(drawn.begin(), drawn.end(), static_cast<sim::Fault>(f)) != drawn.end();
    if (!listed && s.faultsApplied[f] > 0) {
      add(" %s %llu,", sim::FaultName(static_cast<sim::Fault>(f)), static_cast<unsigned long long>(s.faultsApplied[f]));
    }
  }
  if (text.back() == ',') text.pop_back();
  text += "\n";
  for (const CaseResult& r : s.faulty) text += "FAULT " + r.plan.Describe() + ": " + r.why + "\n";
  return text;
}

}  // namespace measure
