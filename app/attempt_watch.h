// A small observer of the links for the window: how the last command
// attempt ended and whether the unit sent anything at all, so a failure can
// be told apart as refused, unanswered or a dropped link. Thread-safe; the
// window installs one for the whole of its life (it never installs the
// command-line tool's trace).
#pragma once

#include <atomic>
#include <cstdint>

#include "app/download_words.h"
#include "link/trace.h"

class CAttemptWatch : public ITraceSink {
 public:
  void Bytes(TraceLink link, TraceDirection direction, const BYTE* data, int32_t count) override;
  void Attempt(BYTE code, int32_t attempt, TraceOutcome outcome) override;

  // Forgets what was seen (at a download's start).
  void Reset();
  LastAnswer Last() const;
  bool AnyBytesBack() const { return m_received.load() > 0; }

 private:
  std::atomic<int> m_outcome{-1};  // TraceOutcome of the last attempt, -1 for none
  std::atomic<uint64_t> m_received{0};
};

// From a trace outcome to what the window tells: an answer to a command
// that failed means the unit said no.
LastAnswer LastAnswerOf(TraceOutcome outcome);
