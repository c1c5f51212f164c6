#include "cli/trace_log.h"

#include <cstdio>

#include "protocol/flow.h"

namespace {
const char* LinkName(TraceLink link) { return link == TraceLink::kSerial ? "serial" : "tcp"; }

const char* DirectionName(TraceDirection direction) {
  switch (direction) {
    case TraceDirection::kSent: return "sent";
    case TraceDirection::kReceived: return "received";
    case TraceDirection::kDiscarded: return "discarded";
  }
  return "?";
}
}  // namespace

// The name is also the key under which AttemptsJson files a tally. A code not listed is named by
// its hex value, so unknown codes stay apart from one another.
std::string CommandKindName(BYTE code) {
  switch (code) {
    case kCmdEnterIap: return "enter";
    case kCmdErase: return "erase";
    case kCmdWrite: return "write";
    case kCmdWriteFlash: return "write-flash";
    case kCmdExitIap: return "exit";
    case kCmdReadFlash: return "read";
  }
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", code);
  return text;
}

const char* TraceOutcomeName(TraceOutcome outcome) {
  switch (outcome) {
    case TraceOutcome::kAnswer: return "answer";
    case TraceOutcome::kTimeOut: return "time-out";
    case TraceOutcome::kDamaged: return "damaged";
    case TraceOutcome::kLinkFailed: return "link failed";
    case TraceOutcome::kStale: return "stale answer skipped, still waiting";
  }
  return "?";
}

CliTrace::CliTrace(FILE* out, uint64_t limit)
    : m_out(out), m_limit(limit), m_start(std::chrono::steady_clock::now()) {}

std::string CliTrace::StampLocked() const {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%8lld ms  ", static_cast<long long>(ms));
  return stamp;
}

void CliTrace::WriteLocked(const std::string& line) {
  if (m_cut) return;
  // The cut's own line is kept room for: the file never grows past the limit.
  constexpr uint64_t kCutLineRoom = 200;
  if (m_written + line.size() + kCutLineRoom > m_limit) {
    m_cut = true;
    const std::string cut = StampLocked() + "trace cut here: it reached its limit of " + std::to_string(m_limit) +
                            " bytes (--trace-limit); the run went on without it\n";
    std::fputs(cut.c_str(), m_out);
    std::fflush(m_out);
    m_written += cut.size();
    return;
  }
  std::fwrite(line.data(), 1, line.size(), m_out);
  std::fflush(m_out);
  m_written += line.size();
}

void CliTrace::CloseStaleRunLocked() {
  if (m_staleInRun > kStaleLinesShown) {
    char text[160];
    std::snprintf(text, sizeof text, "%u more stale answers skipped while waiting for %s (not shown)\n",
                  static_cast<unsigned>(m_staleInRun - kStaleLinesShown), CommandKindName(m_staleCode).c_str());
    WriteLocked(StampLocked() + text);
  }
  m_staleInRun = 0;
}

void CliTrace::Bytes(TraceLink link, TraceDirection direction, const BYTE* data, int32_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (direction != TraceDirection::kSent && count > 0) m_received += static_cast<uint64_t>(count);
  if (m_out == nullptr || m_cut) return;
  char head[48];
  std::snprintf(head, sizeof head, "%-6s %-9s %4d:", LinkName(link), DirectionName(direction), static_cast<int>(count));
  std::string line = StampLocked() + head;
  line.reserve(line.size() + 3 * static_cast<size_t>(count > 0 ? count : 0) + 1);
  static const char kDigits[] = "0123456789ABCDEF";
  for (int32_t i = 0; i < count; ++i) {
    line += ' ';
    line += kDigits[data[i] >> 4];
    line += kDigits[data[i] & 0x0F];
  }
  line += '\n';
  WriteLocked(line);
}

void CliTrace::Attempt(BYTE code, int32_t attempt, TraceOutcome outcome) {
  std::lock_guard<std::mutex> lock(m_mutex);
  AttemptTally& t = m_tally[code];
  // A skipped answer is part of an attempt still waiting, not an attempt of
  // its own, and not its end: that follows.
  if (outcome != TraceOutcome::kStale) {
    m_last = {true, code, attempt, outcome};
    if (attempt == 1) ++t.calls;
    ++t.attempts;
  }
  switch (outcome) {
    case TraceOutcome::kAnswer: ++t.answers; break;
    case TraceOutcome::kTimeOut: ++t.timeOuts; break;
    case TraceOutcome::kDamaged: ++t.damaged; break;
    case TraceOutcome::kLinkFailed: ++t.linkFailures; break;
    case TraceOutcome::kStale: ++t.staleSkipped; break;
  }
  if (m_out == nullptr) return;
  if (outcome == TraceOutcome::kStale) {
    if (m_staleInRun > 0 && m_staleCode != code) CloseStaleRunLocked();
    m_staleCode = code;
    if (++m_staleInRun > kStaleLinesShown) return;
  } else {
    CloseStaleRunLocked();
  }
  char text[200];
  std::snprintf(text, sizeof text, "attempt %d of %s (0x%02X): %s%s\n", static_cast<int>(attempt),
                CommandKindName(code).c_str(), code, TraceOutcomeName(outcome),
                outcome == TraceOutcome::kAnswer && attempt > 1 ? " (confirmed only after more than one attempt)" : "");
  WriteLocked(StampLocked() + text);
}

void CliTrace::Note(const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_out == nullptr) return;
  CloseStaleRunLocked();
  WriteLocked(StampLocked() + text + "\n");
}

// Hands out a copy made under the lock, so the caller can walk it while attempts are still being
// added.
std::map<BYTE, AttemptTally> CliTrace::Tally() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tally;
}

LastAttempt CliTrace::Last() {
  std::lock_guard<std::mutex> lock(m_mutex);
  LastAttempt last = m_last;
  last.received = m_received;
  return last;
}

// Only the byte count restarts. The tally and the last attempt carry on over a reopened link, so
// the summary covers all rounds.
void CliTrace::Mark() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_received = 0;
}

TraceFile::~TraceFile() {
  // For "-" the stream belongs to the caller and has to stay open.
  if (m_owned) std::fclose(m_file);
}

bool TraceFile::Open(const std::string& name, const std::vector<RunInput>& inputs, FILE* err, std::string* error) {
  // Success without a file: Get then returns null, which CliTrace takes as tally only.
  if (name.empty()) return true;
  if (name == "-") {
    m_file = err;
    return true;
  }
  m_file = CreateOutput("trace file", name, true, inputs, error);
  if (m_file == nullptr) return false;
  // Set only once the file exists, so the destructor never closes a null pointer.
  m_owned = true;
  return true;
}
