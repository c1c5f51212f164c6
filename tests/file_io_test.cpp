// The platform's file calls on their own, POSIX side: what a path names,
// which file it is, and an output created without following a planted link
// or harming a file the run keeps. OpenFileUtf8 is fopen here; it is tested
// where it is not (tests/win32/file_io_win32_test.cpp).
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

// Exercises three platform calls against real files in a scratch folder: what a path names, which
// file it reaches, and how an output file is opened. The tests walk a table whose rows pair an
// input with the expected facts, so a new case is usually a new row. Identities taken with
// IdentifyFile become the keep list handed to CreateOutputFile, which ties those two calls
// together. Refusals are judged by errno as well as by the null result, so errno has to be read
// before any other call can change it.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky, so
  // a regular file of mode 0600 gives exactly 0600.
  return st.st_mode & 07777;
}

// Writes text through the file and closes it; false when either failed.
bool WriteAndClose(FILE* file, const std::string& text) {
  const bool written = std::fputs(text.c_str(), file) >= 0;
  // fclose stands first in the condition so that the file is closed even after a failed fputs. Its
  // result counts because buffered text may reach the file only here.
  return std::fclose(file) == 0 && written;
}

TEST(InspectPath, TellsWhatAPathNames) {
  ScratchDir dir;
  const std::string file = dir.File("image.bin", "12345");
  const std::string chinese = dir.File("固件 v2.bin", "");
  struct Case {
    const char* name;
    std::string path;
    bool exists, directory, regular, readable;
    // -1 means the size is not compared, as for folders, devices and paths that reach nothing.
    int64_t size;
    int error;
  };
  const Case cases[] = {
      {"a file", file, true, false, true, true, 5, 0},
      {"an empty file with a Chinese name", chinese, true, false, true, true, 0, 0},
      {"a folder", dir.Path(), true, true, false, true, -1, 0},
      {"a device", "/dev/null", true, false, false, true, -1, 0},
      {"nothing there", dir.Path("missing.bin"), false, false, false, false, -1, ENOENT},
      {"a file taken as a folder", file + "/inside", false, false, false, false, -1, ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::PathFacts facts = platform::InspectPath(c.path.c_str());
    EXPECT_EQ(facts.exists, c.exists);
    EXPECT_EQ(facts.directory, c.directory);
    EXPECT_EQ(facts.regular, c.regular);
    EXPECT_EQ(facts.readable, c.readable);
    if (c.size >= 0) {
      EXPECT_EQ(facts.size, c.size);
    }
    EXPECT_EQ(facts.error, c.error);
  }
}

TEST(IdentifyFile, TwoPathsNameOneFileOnlyWhenTheyReachTheSameFile) {
  ScratchDir dir;
  const std::string file = dir.File("hosts.txt", "127.0.0.1\n");
  const std::string twin = dir.File("twin.txt", "127.0.0.1\n");  // same text, another file
  ASSERT_EQ(symlink(file.c_str(), dir.Path("link.txt").c_str()), 0);
  ASSERT_EQ(link(file.c_str(), dir.Path("hard.txt").c_str()), 0);
  const platform::FileIdentity id = platform::IdentifyFile(file.c_str());
  ASSERT_TRUE(id.known);
  struct Case {
    const char* name;
    std::string path;
    bool same;
  };
  const Case cases[] = {
      {"the path itself", file, true},
      {"another spelling", dir.Path() + "/./hosts.txt", true},
      {"a symbolic link to it", dir.Path("link.txt"), true},
      {"a hard link to it", dir.Path("hard.txt"), true},
      {"a file with the same text", twin, false},
      {"the folder", dir.Path(), false},
      {"nothing there", dir.Path("missing.txt"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::IdentifyFile(c.path.c_str()) == id, c.same);
  }
  const platform::FileIdentity missing = platform::IdentifyFile(dir.Path("missing.txt").c_str());
  EXPECT_FALSE(missing.known);
  // The object is compared with itself, so its fields cannot differ; only the unknown state can
  // make the answer false. Otherwise two missing paths would pass for one file.
  EXPECT_FALSE(missing == missing) << "two unknown files are never one";
}

TEST(CreateOutputFile, MakesOrEmptiesTheFileAndWritesIt) {
  ScratchDir dir;
  struct Case {
    const char* name;
    bool existing;
    bool privateFile;
    mode_t wantMode;  // 0: left to the umask
  };
  const Case cases[] = {
      {"a new file", false, false, 0},
      {"a new private file", false, true, 0600},
      {"an existing file, emptied", true, false, 0644},
      {"an existing file made private", true, true, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(std::string(c.name) + ".csv");
    if (c.existing) {
      dir.File(std::string(c.name) + ".csv", "an old report, longer than the new one\n");
      // A fixed starting mode takes the umask out of the existing-file rows: 0644 afterwards shows
      // the mode was kept, 0600 that it was tightened.
      ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    }
    FILE* file = platform::CreateOutputFile(path.c_str(), c.privateFile, {});
    ASSERT_NE(file, nullptr) << std::strerror(errno);
    EXPECT_TRUE(WriteAndClose(file, "host,port\n"));
    // The old text is longer than these ten bytes, so a file that was not emptied would still show
    // its tail here.
    EXPECT_EQ(ReadWholeFile(path), "host,port\n");
    if (c.wantMode != 0) {
      EXPECT_EQ(ModeOf(path), c.wantMode);
    }
  }
  // A device is written as it is, not emptied or made private.
  FILE* devNull = platform::CreateOutputFile("/dev/null", true, {});
  ASSERT_NE(devNull, nullptr) << std::strerror(errno);
  EXPECT_TRUE(WriteAndClose(devNull, "x"));
  EXPECT_EQ(ModeOf("/dev/null"), 0666);
}

TEST(CreateOutputFile, RefusesALinkAsTheLastPartAndAFileToKeep) {
  ScratchDir dir;
  const std::string image = dir.File("image.bin", "firmware");
  ASSERT_EQ(symlink(image.c_str(), dir.Path("planted.csv").c_str()), 0);
  // The link leads back to the scratch folder itself, so folder-link/image.bin reaches the kept
  // image through a link that is not the last part of the path.
  ASSERT_EQ(symlink(dir.Path().c_str(), dir.Path("folder-link").c_str()), 0);
  const std::vector<platform::FileIdentity> keep = {platform::IdentifyFile(image.c_str())};
  struct Case {
    const char* name;
    std::string path;
    std::vector<platform::FileIdentity> keep;
    int error;
  };
  const Case cases[] = {
      {"a planted link", dir.Path("planted.csv"), {}, ELOOP},
      {"a planted link to a kept file", dir.Path("planted.csv"), keep, ELOOP},
      {"a kept file", image, keep, EEXIST},
      {"a kept file by another way", dir.Path("folder-link/image.bin"), keep, EEXIST},
      {"a folder", dir.Path(), {}, EISDIR},
      {"in a folder that is not there", dir.Path("missing/report.csv"), {}, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared first, so that a value left by the previous row cannot pass for this row's error.
    errno = 0;
    EXPECT_EQ(platform::CreateOutputFile(c.path.c_str(), false, c.keep), nullptr);
    EXPECT_EQ(errno, c.error) << std::strerror(errno);
    EXPECT_EQ(ReadWholeFile(image), "firmware") << "the image was touched";
  }
  // The three names are image.bin, planted.csv and folder-link, the ones made above.
  EXPECT_EQ(dir.Names().size(), 3u) << "a refused output left a file behind";

  // A link earlier in the path is no planted output: only the last part counts.
  FILE* file = platform::CreateOutputFile(dir.Path("folder-link/report.csv").c_str(), false, keep);
  ASSERT_NE(file, nullptr) << std::strerror(errno);
  EXPECT_TRUE(WriteAndClose(file, "row\n"));
  // Read by the direct path, since the folder link put the file into the scratch folder itself.
  EXPECT_EQ(ReadWholeFile(dir.Path("report.csv")), "row\n");
}

}  // namespace
