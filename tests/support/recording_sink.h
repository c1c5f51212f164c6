// A trace sink for tests: installed while it exists, it keeps the command
// attempts and the bytes the links report as discarded. Safe to call from
// any thread while the test thread reads it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "link/trace.h"

class RecordingSink : public ITraceSink {
 public:
  RecordingSink();
  ~RecordingSink() override;
  void Bytes(TraceLink link, TraceDirection direction, const BYTE* data, int32_t count) override;
  void Attempt(BYTE code, int32_t attempt, TraceOutcome outcome) override;

  struct Record {
    BYTE code;
    int32_t attempt;
    TraceOutcome outcome;
    bool operator==(const Record& o) const { return code == o.code && attempt == o.attempt && outcome == o.outcome; }
  };
  std::vector<Record> Attempts();
  std::vector<uint8_t> Discarded();

 private:
  std::mutex m_mutex;
  std::vector<Record> m_attempts;
  std::vector<uint8_t> m_discarded;
};
