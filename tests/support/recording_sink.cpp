/*
 * Collects trace reports from the links under one mutex and hands out copies. The constructor puts
 * the object in the global sink pointer and the destructor sets that to null, not to an earlier
 * sink, so keep one alive at a time.
 */
#include "support/recording_sink.h"

RecordingSink::RecordingSink() { g_pTraceSink.store(this); }

RecordingSink::~RecordingSink() { g_pTraceSink.store(nullptr); }

void RecordingSink::Bytes(TraceLink, TraceDirection direction, const BYTE* data, int32_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Other directions are ignored.
  if (direction == TraceDirection::kDiscarded) m_discarded.insert(m_discarded.end(), data, data + count);
}

void RecordingSink::Attempt(BYTE code, int32_t attempt, TraceOutcome outcome) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_attempts.push_back({code, attempt, outcome});
}

std::vector<RecordingSink::Record> RecordingSink::Attempts() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_attempts;
}

std::vector<uint8_t> RecordingSink::Discarded() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_discarded;
}
