// The tool's trace: what a unit that keeps sending stale answers leaves in
// it, and its limit in bytes.
#include "cli/trace_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_options.h"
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

// A unit that floods the link: each trace stops at its limit, with one last
// line that says so, and keeps counting what it no longer writes.
TEST(TraceLimit, AFloodStopsAtTheLimitWithOneLastLineThatSaysSo) {
  const uint64_t limits[] = {4096, 10000, 64 * 1024};
  for (const uint64_t limit : limits) {
    SCOPED_TRACE(limit);
    TraceText out;
    ASSERT_NE(out.file(), nullptr);
    CliTrace trace(out.file(), limit);
    const std::vector<BYTE> flood(128, 0x55);
    const int floods = static_cast<int>(limit / 100);  // far past the limit: a line is about 400 bytes
    for (int i = 0; i < floods; ++i) {
      trace.Bytes(TraceLink::kSerial, TraceDirection::kReceived, flood.data(), static_cast<int32_t>(flood.size()));
      trace.Attempt(kCmdWrite, 1, TraceOutcome::kDamaged);
    }
    trace.Note("outcome: written after the cut");
    const std::string text = out.Text();
    EXPECT_LE(text.size(), limit);
    EXPECT_GT(text.size(), limit / 2) << "the limit is used, not wasted";
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "only whole lines";
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_NE(last.find("trace cut here: it reached its limit of " + std::to_string(limit) + " bytes"),
              std::string::npos)
        << last;
    EXPECT_EQ(Count(text, "trace cut here"), 1u);
    EXPECT_EQ(text.find("written after the cut"), std::string::npos);
    EXPECT_EQ(trace.Tally()[kCmdWrite].damaged, static_cast<uint32_t>(floods)) << "the tally counts on";
    EXPECT_EQ(trace.Last().received, static_cast<uint64_t>(floods) * flood.size());
  }
}

TEST(TraceLimit, ATraceWithinItsLimitIsWhole) {
  TraceText out;
  ASSERT_NE(out.file(), nullptr);
  {
    CliTrace trace(out.file(), 4096);
    trace.Note("link opened");
    trace.Attempt(kCmdEnterIap, 1, TraceOutcome::kAnswer);
    trace.Note("outcome: done");
  }
  const std::string text = out.Text();
  EXPECT_EQ(Count(text, "\n"), 3u) << text;
  EXPECT_EQ(text.find("trace cut"), std::string::npos) << text;
}

// --trace-limit as the operator writes it.
TEST(TraceLimit, TheOptionTakesBytesOrKMG) {
  struct Case {
    const char* text;
    bool good;
    uint64_t bytes;
  };
  const Case cases[] = {
      {"4096", true, 4096},
      {"4K", true, 4096},
      {"4k", true, 4096},
      {"64M", true, uint64_t{64} << 20},
      {"2G", true, uint64_t{2} << 30},
      {"010K", true, 10240},
      {"4095", false, 0},
      {"3K", false, 0},
      {"", false, 0},
      {"K", false, 0},
      {"4KB", false, 0},
      {"4 K", false, 0},
      {"-4K", false, 0},
      {"1.5M", false, 0},
      {"0x1000", false, 0},
      {"99999999999", false, 0},
      {"999999999G", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckTraceLimit(c.text).empty(), c.good) << CheckTraceLimit(c.text);
    std::vector<std::string> args = {"lorvane-iap", "--host", "127.0.0.1", "--trace", "t", "--trace-limit",
                                     c.text, "enter"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    CliOptions o;
    std::string error;
    EXPECT_EQ(ParseCliOptions(static_cast<int>(argv.size()), argv.data(), &o, &error), c.good) << error;
    if (c.good) {
      EXPECT_EQ(o.traceLimit, c.bytes);
    }
  }
  CliOptions o;
  std::string error;
  std::vector<std::string> bare = {"lorvane-iap", "--host", "127.0.0.1", "enter"};
  std::vector<char*> argv;
  for (std::string& a : bare) argv.push_back(a.data());
  ASSERT_TRUE(ParseCliOptions(static_cast<int>(argv.size()), argv.data(), &o, &error)) << error;
  EXPECT_EQ(o.traceLimit, 67108864u) << "64 MiB by default";
  std::vector<std::string> alone = {"lorvane-iap", "--host", "127.0.0.1", "--trace-limit", "8K", "enter"};
  argv.clear();
  for (std::string& a : alone) argv.push_back(a.data());
  EXPECT_FALSE(ParseCliOptions(static_cast<int>(argv.size()), argv.data(), &o, &error));
  EXPECT_NE(error.find("--trace-limit requires --trace"), std::string::npos) << error;
}

}  // namespace
