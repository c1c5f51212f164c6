// Windows: which file an output names, as the file system compares names
// (case folded, trailing dots and blanks dropped, either slash), and which
// file a redirected standard stream writes to.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/output_guard.h"
#include "platform/file_io.h"

namespace {

// A folder of its own under %TEMP%, with a folder "sub" in it.
std::string ScratchFolder() {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  // GetTempPathA ends its result with a backslash, so the name is joined on without one. The
  // process id gives test programs running at the same time separate folders.
  const std::string folder = std::string(temp) + "lorvane-outputs-" + std::to_string(GetCurrentProcessId());
  // A second call in the same process finds both folders there; _mkdir then fails and leaves them
  // as they are, so its result is not checked.
  _mkdir(folder.c_str());
  _mkdir((folder + "\\sub").c_str());
  return folder;
}

TEST(OutputFiles, SpellingsOfOneFileHaveOnePlaceAndOthersDiffer) {
  const std::string dir = ScratchFolder();
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    bool same;
  };
  const Case cases[] = {
      {"case folded", dir + "\\Trace.LOG", dir + "\\trace.log", true},
      {"trailing dots and blanks", dir + "\\trace.log", dir + "\\trace.log. .", true},
      {"forward slashes", dir + "\\trace.log", dir + "/trace.log", true},
      {"up and down again", dir + "\\trace.log", dir + "\\sub\\..\\trace.log", true},
      {"two names", dir + "\\trace.log", dir + "\\report.csv", false},
      {"two folders", dir + "\\trace.log", dir + "\\sub\\trace.log", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::FilePlace first = platform::PlaceOfFile(c.first.c_str());
    // Nothing in this test creates trace.log or report.csv: a place has to be worked out from the
    // existing folder and the name alone.
    EXPECT_TRUE(first.folder.known);
    EXPECT_EQ(first == platform::PlaceOfFile(c.second.c_str()), c.same);
    // An empty text means no clash, so a message must come back exactly when the two spellings
    // name one file.
    const std::string said = OutputsClash({{"--report", c.first}, {"--trace", c.second}});
    EXPECT_EQ(!said.empty(), c.same) << said;
  }
}

TEST(OutputFiles, AStreamIntoAFileIsThatFileAndAPipeIsNone) {
  const std::string path = ScratchFolder() + "\\stream.log";
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  // fopen with "w" has already created the file, so its path can be identified while the stream is
  // still open.
  EXPECT_TRUE(platform::IdentifyStream(file) == platform::IdentifyFile(path.c_str()));
  const std::string said = OutputsClash({{"standard output", std::string(), platform::IdentifyStream(file)},
                                         {"--trace", path}});
  EXPECT_NE(said.find("standard output and --trace"), std::string::npos) << said;
  std::fclose(file);
  int ends[2];
  ASSERT_EQ(_pipe(ends, 256, _O_BINARY), 0);
  // The stream takes over ends[1], so fclose(pipe) closes that end too and only the read end,
  // ends[0], is left for _close.
  FILE* pipe = _fdopen(ends[1], "w");
  ASSERT_NE(pipe, nullptr);
  EXPECT_FALSE(platform::IdentifyStream(pipe).known);
  std::fclose(pipe);
  _close(ends[0]);
  std::remove(path.c_str());
}

}  // namespace
