// An optional observer of the traffic: every byte run the links send and
// receive, and the outcome of every command attempt. Nothing is installed
// by default (the window installs only CAttemptWatch, app/attempt_watch.h,
// to tell a refusal from no answer); with none, each transfer
// costs one atomic load.
//
// The sink is called from whichever thread moves the bytes (the window's,
// the download worker's, a receive thread), so it must take its own lock.
// Install it before the link opens and remove it after the last command.
#pragma once

#include <atomic>

#include "platform/win_types.h"

enum class TraceLink : BYTE { kSerial, kTcp };
enum class TraceDirection : BYTE {
  kSent,
  kReceived,
  kDiscarded,  // stale bytes dropped before a request, never parsed
};
enum class TraceOutcome : BYTE {
  kAnswer,      // a complete answer frame with a correct check
  kTimeOut,     // nothing (or no whole frame) within the limit
  kDamaged,     // bytes came, but not a frame with a correct check
  kLinkFailed,  // the request could not be sent
  kStale,       // an answer to an earlier request, skipped; the wait went on
};

class ITraceSink {
 public:
  virtual ~ITraceSink() = default;
  virtual void Bytes(TraceLink link, TraceDirection direction, const BYTE* data, int32_t count) = 0;
  // attempt counts from 1 within one command call.
  virtual void Attempt(BYTE code, int32_t attempt, TraceOutcome outcome) = 0;
  // A line about the run as a whole (why the image is read back, say).
  virtual void Note(const char* text) {}
};

// A process global (an atomic) rather than a value each call is given: the
// links' and flow's calls report every byte and attempt, and their
// signatures stay as every caller uses them. A download job's own sink (DownloadJob::trace)
// is installed here while the job runs.
extern std::atomic<ITraceSink*> g_pTraceSink;

inline void TraceBytes(TraceLink link, TraceDirection direction, const void* data, int32_t count) {
  ITraceSink* sink = g_pTraceSink.load(std::memory_order_acquire);
  if (sink != nullptr && count > 0) sink->Bytes(link, direction, static_cast<const BYTE*>(data), count);
}

inline void TraceAttempt(BYTE code, int32_t attempt, TraceOutcome outcome) {
  ITraceSink* sink = g_pTraceSink.load(std::memory_order_acquire);
  if (sink != nullptr) sink->Attempt(code, attempt, outcome);
}

inline void TraceNote(const char* text) {
  ITraceSink* sink = g_pTraceSink.load(std::memory_order_acquire);
  if (sink != nullptr) sink->Note(text);
}
