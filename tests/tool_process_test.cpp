// The soak's and the benchmark's way of running the tool: a child process
// with a bound, its output and its cost.
#include <gtest/gtest.h>

#include "bench/tool_process.h"

namespace {

// The shell writes one line to each stream, and both arrive in the one output text, in the order
// written.
TEST(ToolProcess, CollectsOutputExitCodeAndCost) {
  const measure::ToolRun run = measure::RunTool("/bin/sh", {"-c", "echo one; echo two >&2; exit 3"}, 5000);
  ASSERT_TRUE(run.started) << run.error;
  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.output, "one\ntwo\n");
  EXPECT_GT(run.peakRssKiB, 0);
}

// A killed process has no exit code of its own and reports -1. The 10 s limit is far above the 200
// ms bound, for a slow machine, but well below the 30 s the process would sleep if left alone.
TEST(ToolProcess, StopsAProcessAtItsBound) {
  const measure::ToolRun run = measure::RunTool("/bin/sleep", {"30"}, 200);
  ASSERT_TRUE(run.started) << run.error;
  EXPECT_TRUE(run.killed);
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_LT(run.wallSeconds, 10.0);
}

// A program that cannot be run still counts as started. The failure shows only in the exit code
// 127 and in the message in the output, so checking started alone is not enough.
TEST(ToolProcess, AProgramThatCannotRunExitsWith127) {
  const measure::ToolRun run = measure::RunTool("/nonexistent/lorvane-iap", {}, 5000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 127);
  EXPECT_NE(run.output.find("cannot run"), std::string::npos);
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct TextRow {
  const char* name;
  const char* output;
  const char* last;
};

class LastText : public ::testing::TestWithParam<TextRow> {};

TEST_P(LastText, IsTheLastWholeLineThatIsAStatusText) {
  EXPECT_EQ(measure::LastTextOf(GetParam().output, {"Write finished!", "Download Complete!"}), GetParam().last);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, LastText,
    ::testing::Values(TextRow{"LaterLineWins", "Write finished!\n 100\nDownload Complete!\n", "Download Complete!"},
                      TextRow{"BlanksAndCarriageReturnsAreTrimmed", "  Write finished! \r\n", "Write finished!"},
                      TextRow{"PartOfALineDoesNotCount", "not Download Complete!\n", ""},
                      TextRow{"NoTextAtAll", "", ""}),
    [](const ::testing::TestParamInfo<TextRow>& info) { return std::string(info.param.name); });

}  // namespace
