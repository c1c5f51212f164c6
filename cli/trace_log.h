// The command-line tool's trace sink: one line per byte run and per command
// attempt, with milliseconds since the trace began, and the tally of
// attempts per command kind that the JSON summary reports. A unit that
// keeps sending stale answers gets its first few skips written and the rest
// counted in one line, so that the trace grows with the traffic, not faster.
// And a trace has a limit in bytes: a unit that floods the link cannot fill
// the disk; at the limit a last line says the trace was cut, and the
// download goes on without it.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "cli/cli_options.h"
#include "cli/output_guard.h"
#include "link/trace.h"

struct AttemptTally {
  uint32_t calls = 0;     // command calls (each call's first attempt)
  uint32_t attempts = 0;  // all attempts; the retries are attempts - calls
  uint32_t answers = 0;
  uint32_t timeOuts = 0;
  uint32_t damaged = 0;
  uint32_t linkFailures = 0;
  uint32_t staleSkipped = 0;  // answers to earlier requests skipped while waiting
};

// The last attempt of any command: which request, its number within its
// call, and how it ended.
struct LastAttempt {
  bool any = false;
  BYTE code = 0;
  int32_t attempt = 0;
  TraceOutcome outcome = TraceOutcome::kAnswer;
  uint32_t staleSkipped = 0;  // answers of another code or length skipped meanwhile
  uint64_t received = 0;      // bytes from the unit since the trace's mark, answers or not
};

// "enter", "erase", "write", "write-flash", "exit", "read"; "0xNN" otherwise.
std::string CommandKindName(BYTE code);
const char* TraceOutcomeName(TraceOutcome outcome);  // "answer", "time-out", ...

class CliTrace : public ITraceSink {
 public:
  // out may be null: then only the tally is kept. The caller closes out.
  // Nothing is written past limit bytes (for a limit of at least
  // kLeastTraceLimit): the last line then says the trace was cut.
  explicit CliTrace(FILE* out, uint64_t limit = kDefaultTraceLimit);

  void Bytes(TraceLink link, TraceDirection direction, const BYTE* data, int32_t count) override;
  void Attempt(BYTE code, int32_t attempt, TraceOutcome outcome) override;
  // A line of the tool's own (link opened, final outcome), or of the worker.
  void Note(const char* text) override;
  void Note(const std::string& text) { Note(text.c_str()); }

  std::map<BYTE, AttemptTally> Tally();
  LastAttempt Last();
  // Counts the unit's bytes from here on: a new link's handshake is judged
  // by its own bytes.
  void Mark();

 private:
  // "   12 ms  ": the time since the trace began.
  std::string StampLocked() const;
  // Writes one whole line (with its newline) if it fits below the limit;
  // else the line that says the trace was cut, once, and nothing more.
  void WriteLocked(const std::string& line);
  // Writes the count of stale skips left out, if any.
  void CloseStaleRunLocked();

  std::mutex m_mutex;
  FILE* m_out;
  uint64_t m_limit;
  uint64_t m_written = 0;
  bool m_cut = false;
  std::chrono::steady_clock::time_point m_start;
  std::map<BYTE, AttemptTally> m_tally;
  LastAttempt m_last;
  uint64_t m_received = 0;  // since the mark
  uint32_t m_staleInRun = 0;  // stale skips since the last other line
  BYTE m_staleCode = 0;
};

// Stale skips written in a row before the rest are only counted.
constexpr uint32_t kStaleLinesShown = 3;

// The trace's destination: a file of its own, or standard error for "-".
class TraceFile {
 public:
  TraceFile() = default;
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // An empty name opens nothing. The file is the user's alone (it holds the
  // whole image in hex), never one of inputs, and never reached through a
  // symbolic link. "-" is err. False with the reason in *error.
  bool Open(const std::string& name, const std::vector<RunInput>& inputs, FILE* err, std::string* error);
  FILE* Get() const { return m_file; }

 private:
  FILE* m_file = nullptr;
  bool m_owned = false;
};

// Installs a sink for its lifetime and removes it again.
class ScopedTraceSink {
 public:
  explicit ScopedTraceSink(ITraceSink* sink) { g_pTraceSink.store(sink, std::memory_order_release); }
  ~ScopedTraceSink() { g_pTraceSink.store(nullptr, std::memory_order_release); }
  ScopedTraceSink(const ScopedTraceSink&) = delete;
  ScopedTraceSink& operator=(const ScopedTraceSink&) = delete;
};
