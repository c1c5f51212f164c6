// Outputs never harm inputs: a report or trace that names one of the run's
// inputs, by any spelling or link, is refused with a sentence that says
// which, and a refused output is created nowhere.
#include "cli/output_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

// A clash is judged by the file a path reaches, not by its text: the link and the "/./" rows
// differ from every input as strings and still clash. The sentence gives the output as it was
// typed but the input by its listed path, so both spellings appear in it.
TEST(OutputClash, NamesTheInputAnOutputWouldDestroy) {
  ScratchDir dir;
  const std::string image = dir.File("image.bin", "firmware");
  const std::string hosts = dir.File("hosts.txt", "127.0.0.1\n");
  // The link gives the host list a second name, so that row clashes only if the link is followed.
  ASSERT_EQ(symlink(hosts.c_str(), dir.Path("hosts-link.txt").c_str()), 0);
  const std::vector<RunInput> inputs = {{"image", image}, {"host list", hosts}};
  struct Case {
    const char* name;
    std::string output;
    std::string says;  // empty: no clash
  };
  const Case cases[] = {
      {"another file", dir.Path("report.csv"), ""},
      {"a file not there yet", dir.Path("new/report.csv"), ""},
      {"the image", image,
       "--report " + image + " is the image " + image + "; writing it would destroy the image: name another file"},
      {"the host list by a link", dir.Path("hosts-link.txt"),
       "--report " + dir.Path("hosts-link.txt") + " is the host list " + hosts +
           "; writing it would destroy the host list: name another file"},
      {"the image by another spelling", dir.Path() + "/./image.bin",
       "--report " + dir.Path() + "/./image.bin is the image " + image +
           "; writing it would destroy the image: name another file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OutputClash("--report", c.output, inputs), c.says);
  }
  EXPECT_EQ(OutputClash("--trace", image, {}), "") << "no inputs, no clash";
}

TEST(CreateOutput, SaysWhyAnOutputCannotBeWritten) {
  ScratchDir dir;
  const std::string image = dir.File("image.bin", "firmware");
  // The link's target is never made. An open that followed the link would create elsewhere.txt,
  // and its absence is checked after the loop.
  ASSERT_EQ(symlink(dir.Path("elsewhere.txt").c_str(), dir.Path("planted.txt").c_str()), 0);
  const std::vector<RunInput> inputs = {{"image", image}};
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"a planted link", dir.Path("planted.txt"),
       "cannot write trace file " + dir.Path("planted.txt") + ": it is a symbolic link; name the file itself"},
      {"the image", image,
       "cannot write trace file " + image + ": it is one of this run's inputs; name another file"},
      {"a missing folder", dir.Path("missing/trace.txt"),
       "cannot write trace file " + dir.Path("missing/trace.txt") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // Each refusal has two halves, a null stream and the reason in error; a caller that gets null
    // has nothing to close.
    EXPECT_EQ(CreateOutput("trace file", c.path, true, inputs, &error), nullptr);
    EXPECT_EQ(error, c.error);
  }
  // Opening a file for writing empties it before a byte is sent, so a null result alone does not
  // prove the image survived. Its content is read back as well.
  EXPECT_EQ(ReadWholeFile(image), "firmware");
  EXPECT_EQ(access(dir.Path("elsewhere.txt").c_str(), F_OK), -1) << "the link was followed";

  std::string error;
  FILE* trace = CreateOutput("trace file", dir.Path("trace.txt"), true, inputs, &error);
  ASSERT_NE(trace, nullptr) << error;
  // Success leaves the error string empty, so text in it goes with a refusal.
  EXPECT_TRUE(error.empty());
  std::fputs("TX AA 01 30 30\n", trace);
  // The text may sit in the stdio buffer until the stream is closed. Closing comes before the
  // read, and its result shows that the last flush worked.
  EXPECT_EQ(std::fclose(trace), 0);
  EXPECT_EQ(ReadWholeFile(dir.Path("trace.txt")), "TX AA 01 30 30\n");
}

}  // namespace
