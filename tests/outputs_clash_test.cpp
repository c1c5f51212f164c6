// Two outputs of one run never name one file, whatever the spelling.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/output_guard.h"
#include "support/scratch_dir.h"

namespace {

TEST(OutputsClash, OneFileByAnySpellingIsFoundAndOtherFilesPass) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.Path().c_str(), dir.Path("alias").c_str()), 0);
  const std::string existing = dir.File("old.log", "x");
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
      EXPECT_EQ(said, "--report " + c.first + " and --trace " + c.second +
                          " name the same file; give each output a file of its own");
    }
  }
}

TEST(OutputsClash, AClashFarDownAListIsFound) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0700), 0);
  std::vector<RunOutput> outputs;
  for (int i = 0; i < 300; ++i) outputs.push_back({"--trace", dir.Path("t." + std::to_string(i))});
  EXPECT_EQ(OutputsClash(outputs), "");
  outputs.push_back({"--report", dir.Path("sub/../t.299")});
  EXPECT_NE(OutputsClash(outputs).find("--trace " + dir.Path("t.299") + " and --report"), std::string::npos);
}

}  // namespace
