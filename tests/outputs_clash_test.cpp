// Two outputs of one run never name one file, whatever the spelling.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/output_guard.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/scratch_dir.h"

namespace {

// The test never creates a or b, so rows on them can't be settled by comparing two existing files:
// the folder has to be resolved and the last name compared within it. The none/ rows go further,
// as there even the folder is absent, and equal spelling still has to count as a clash.
TEST(OutputsClash, OneFileByAnySpellingIsFoundAndOtherFilesPass) {
  ScratchDir dir;
  // The folder must exist, because a path such as sub/../a resolves only by passing through sub.
  ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0700), 0);
  // The alias points back at the scratch folder itself, so alias/a and a are one place reached
  // through two folder names.
  ASSERT_EQ(symlink(dir.Path().c_str(), dir.Path("alias").c_str()), 0);
  const std::string existing = dir.File("old.log", "x");
  // A hard link is a second directory entry for the same file, with no link to follow. Resolving
  // the two paths leaves them different; only the identity of the file, its device and inode,
  // shows that they are one.
  ASSERT_EQ(link(existing.c_str(), dir.Path("second-name.csv").c_str()), 0);
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    bool clash;
  };
  const Case cases[] = {
      {"the same path", dir.Path("a"), dir.Path("a"), true},
      {"a dot folder", dir.Path("a"), dir.Path("./a"), true},
      {"up and down again", dir.Path("a"), dir.Path("sub/../a"), true},
      {"doubled slashes", dir.Path("a"), dir.Path("") + "/a", true},
      {"a linked folder", dir.Path("a"), dir.Path("alias/a"), true},
      {"a hard link to a file there", existing, dir.Path("second-name.csv"), true},
      {"two names", dir.Path("a"), dir.Path("b"), false},
      {"the same name in two folders", dir.Path("a"), dir.Path("sub/a"), false},
      {"names that differ in case", dir.Path("a"), dir.Path("A"), false},  // two files on POSIX
      {"a folder that is not there, spelled apart", dir.Path("none/a"), dir.Path("none/b"), false},
      {"a folder that is not there, spelled alike", dir.Path("none/a"), dir.Path("none/a"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string said = OutputsClash({{"--report", c.first}, {"--trace", c.second}});
    EXPECT_EQ(!said.empty(), c.clash) << said;
    if (c.clash) {
      // The sentence names the outputs in list order and as they were typed, not in their resolved
      // form.
      EXPECT_EQ(said, "--report " + c.first + " and --trace " + c.second +
                          " name the same file; give each output a file of its own");
    }
  }
}

// The clashing pair sits at the very end, at indexes 299 and 300, so a search that stops early or
// compares only with the first entries would miss it. The 300 distinct names must first pass
// without a clash.
TEST(OutputsClash, AClashFarDownAListIsFound) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0700), 0);
  std::vector<RunOutput> outputs;
  for (int i = 0; i < 300; ++i) outputs.push_back({"--trace", dir.Path("t." + std::to_string(i))});
  EXPECT_EQ(OutputsClash(outputs), "");
  // This resolves to t.299, the last trace in the list, though the two strings differ.
  outputs.push_back({"--report", dir.Path("sub/../t.299")});
  EXPECT_NE(OutputsClash(outputs).find("--trace " + dir.Path("t.299") + " and --report"), std::string::npos);
}

// Standard output and error redirected to a file are outputs too; they may
// share one file with each other (> log 2>&1), with nothing else.
TEST(OutputsClash, AStandardStreamInAFileClashesWithAnyOutputButTheOtherStream) {
  ScratchDir dir;
  const std::string log = dir.Path("log");
  // Opening the log creates it, so the streams below stand on a real file that a path can be
  // compared with.
  FILE* file = std::fopen(log.c_str(), "w");
  ASSERT_NE(file, nullptr);
  FILE* pipeEnds[2] = {nullptr, nullptr};
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pipeEnds[0] = fdopen(fds[0], "r");
  pipeEnds[1] = fdopen(fds[1], "w");
  struct Case {
    const char* name;
    FILE* out;
    FILE* err;
    std::string trace;
    std::string said;
  };
  const Case cases[] = {
      {"both streams in one log", file, file, dir.Path("t"), ""},
      {"the trace is that log", file, pipeEnds[1], log,
       "standard output and --trace " + log + " name the same file; give each output a file of its own"},
      {"the trace is standard error's log", pipeEnds[1], file, dir.Path("sub/../log"),
       "standard error and --trace " + dir.Path("sub/../log") + " name the same file"},
      {"streams on a pipe are no files", pipeEnds[1], pipeEnds[1], log, ""},
  };
  // The row with sub/../log needs this folder only when its path is resolved in the loop, so
  // making it after the table is early enough.
  ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0700), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The streams go in ahead of the trace, which is why the expected sentences name the stream
    // first.
    std::vector<RunOutput> outputs = StreamOutputs(c.out, c.err);
    outputs.push_back({"--trace", c.trace});
    const std::string said = OutputsClash(outputs);
    if (c.said.empty()) {
      EXPECT_EQ(said, "");
    } else {
      // Only the start is compared, since the standard error row leaves off the closing advice. An
      // empty or shorter answer still fails, because substr then returns less than the expected
      // text.
      EXPECT_EQ(said.substr(0, c.said.size()), c.said);
    }
  }
  // The rows share these streams, so each is closed once, after the last row. Closing the pipe's
  // streams also closes the descriptors in fds.
  std::fclose(file);
  std::fclose(pipeEnds[0]);
  std::fclose(pipeEnds[1]);
}

// The tool refuses a trace into its own redirected output before any link.
TEST(OutputsClash, TheToolRefusesATraceIntoItsOwnRedirectedOutput) {
  ScratchDir dir;
  // With nothing listening on the port, a run that gets past the output check fails at the link.
  // That gives the two rows different exit codes, 2 for refused outputs and 3 for the link.
  const std::string port = std::to_string(loopback::UnusedPort());
  struct Case {
    const char* name;
    std::string script;
    bool refused;
  };
  const Case cases[] = {
      {"trace and output in one file", "exec \"$0\" --host 127.0.0.1 --tcp-port " + port + " --trace \"$1\" enter >\"$1\"",
       true},
      {"output and error in one log", "exec \"$0\" --host 127.0.0.1 --tcp-port " + port + " enter >\"$1\" 2>&1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first five letters, "trace" and "outpu", give each row a log of its own, so one row's
    // text can't be read as the other's.
    const std::string log = dir.Path(std::string(c.name).substr(0, 5));
    ChildProcess tool;
    // After -c and the script, sh takes the next argument as $0 and the one after as $1: the tool
    // and the log. With exec the tool replaces the shell, so the exit code is the tool's own.
    ASSERT_TRUE(tool.Start("/bin/sh", {"-c", c.script, LORVANE_IAP_PROGRAM, log}));
    const int code = tool.Wait(30000);
    FILE* in = std::fopen(log.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char text[4096] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    // The message may be in the captured standard error or, where 2>&1 applies, in the log, so
    // both are searched together.
    const std::string said = tool.Err() + std::string(text, n);
    if (c.refused) {
      EXPECT_EQ(code, 2) << said;
      EXPECT_NE(said.find("name the same file"), std::string::npos) << said;
    } else {
      EXPECT_EQ(code, 3) << "the link is refused, not the outputs: " << said;
      EXPECT_EQ(said.find("name the same file"), std::string::npos) << said;
    }
  }
}

}  // namespace
