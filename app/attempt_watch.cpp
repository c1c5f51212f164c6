#include "app/attempt_watch.h"

void CAttemptWatch::Bytes(TraceLink, TraceDirection direction, const BYTE*, int32_t count) {
  if (direction == TraceDirection::kReceived && count > 0) m_received.fetch_add(static_cast<uint64_t>(count));
}

void CAttemptWatch::Attempt(BYTE, int32_t, TraceOutcome outcome) {
  // A skipped stale answer is no attempt's end: the wait went on.
  if (outcome != TraceOutcome::kStale) m_outcome.store(static_cast<int>(outcome));
}

void CAttemptWatch::Reset() {
  m_outcome.store(-1);
  m_received.store(0);
}

LastAnswer CAttemptWatch::Last() const {
  const int outcome = m_outcome.load();
  return outcome < 0 ? LastAnswer::kNone : LastAnswerOf(static_cast<TraceOutcome>(outcome));
}

LastAnswer LastAnswerOf(TraceOutcome outcome) {
  switch (outcome) {
    case TraceOutcome::kAnswer: return LastAnswer::kRefused;
    case TraceOutcome::kTimeOut:
    case TraceOutcome::kStale: return LastAnswer::kNoAnswer;
    case TraceOutcome::kDamaged: return LastAnswer::kDamaged;
    case TraceOutcome::kLinkFailed: return LastAnswer::kLinkFailed;
  }
  return LastAnswer::kNone;
}
