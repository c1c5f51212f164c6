// The tool's trace: what a unit that keeps sending stale answers leaves in it.
#include "cli/trace_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "protocol/flow.h"

namespace {

// The text a trace wrote into a file of its own.
class TraceText {
 public:
  // tmpfile() may return null, and Text() does not check for it, so each test asserts file()
  // before going on. The file disappears when it is closed.
  TraceText() : m_file(std::tmpfile()) {}
  ~TraceText() {
    if (m_file != nullptr) std::fclose(m_file);
  }
  FILE* file() const { return m_file; }
  std::string Text() const {
    std::string text;
    // Reading moves the same position that writing uses, so this is called only after the trace on
    // the file is gone.
    std::rewind(m_file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) text.append(buffer, n);
    return text;
  }

 private:
  FILE* m_file;
};

// The search goes on one character after each hit, so overlapping hits would count too. The texts
// looked for here cannot overlap themselves.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The first three stale answers in a row are written out and the rest are only counted: 4 give
// three lines and a count of 1, and 1000 give three lines and a count of 997. Up to three there is
// no count line.
TEST(TraceStaleAnswers, PastThreeInARowAreCountedNotRepeated) {
  struct Case {
    const char* name;
    int stale;
    int shown;
    const char* counted;  // nullptr: no count line
  };
  const Case cases[] = {
      {"two", 2, 2, nullptr},
      {"three", 3, 3, nullptr},
      {"four", 4, 3, "1 more stale answers skipped while waiting for write (not shown)"},
      {"a thousand", 1000, 3, "997 more stale answers skipped while waiting for write (not shown)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceText out;
    ASSERT_NE(out.file(), nullptr);
    {
      // The inner block destroys the trace before the text is read back.
      CliTrace trace(out.file());
      const BYTE stale[] = {0x02, 0x05, 0x01, 0x00, 0x03};
      for (int i = 0; i < c.stale; ++i) {
        trace.Bytes(TraceLink::kTcp, TraceDirection::kReceived, stale, sizeof stale);
        trace.Attempt(kCmdWrite, 1, TraceOutcome::kStale);
      }
      // The real answer ends the run, which is what brings out the count line.
      trace.Attempt(kCmdWrite, 1, TraceOutcome::kAnswer);
      EXPECT_EQ(trace.Tally()[kCmdWrite].staleSkipped, static_cast<uint32_t>(c.stale)) << "the tally counts all";
    }
    const std::string text = out.Text();
    EXPECT_EQ(Count(text, "stale answer skipped, still waiting"), static_cast<size_t>(c.shown)) << text;
    EXPECT_EQ(Count(text, " received "), static_cast<size_t>(c.stale)) << "the traffic itself is all there";
    EXPECT_EQ(Count(text, "more stale answers skipped"), c.counted != nullptr ? 1u : 0u) << text;
    if (c.counted != nullptr) {
      const size_t countLine = text.find(c.counted);
      EXPECT_NE(countLine, std::string::npos) << text;
      // Searched from the end, because the line of the final attempt is the one the count must
      // precede.
      EXPECT_LT(countLine, text.rfind(": answer\n")) << "the count comes before the attempt's end";
    }
  }
}

// Each run starts its own count of three: 5 for write hide 2, 5 for read hide 2 and 4 for erase
// hide 1, which leaves 3 + 3 + 3 = 9 lines shown. The write run is ended by a note, the read run
// by the change to erase, and the erase run by the last note.
TEST(TraceStaleAnswers, ANoteOrAnotherCommandEndsTheRun) {
  TraceText out;
  ASSERT_NE(out.file(), nullptr);
  {
    CliTrace trace(out.file());
    for (int i = 0; i < 5; ++i) trace.Attempt(kCmdWrite, 1, TraceOutcome::kStale);
    trace.Note("link closed");
    for (int i = 0; i < 5; ++i) trace.Attempt(kCmdReadFlash, 2, TraceOutcome::kStale);
    for (int i = 0; i < 4; ++i) trace.Attempt(kCmdErase, 1, TraceOutcome::kStale);
    trace.Note("end");
  }
  const std::string text = out.Text();
  EXPECT_NE(text.find("2 more stale answers skipped while waiting for write (not shown)"), std::string::npos) << text;
  EXPECT_LT(text.find("waiting for write"), text.find("link closed"));
  EXPECT_NE(text.find("2 more stale answers skipped while waiting for read (not shown)"), std::string::npos) << text;
  EXPECT_NE(text.find("1 more stale answers skipped while waiting for erase (not shown)"), std::string::npos) << text;
  EXPECT_EQ(Count(text, "stale answer skipped, still waiting"), 9u) << text;
}

}  // namespace
