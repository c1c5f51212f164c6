// Run as root, the tool says once that it needs no root: once for a single
// unit, once for a whole fleet, never for --help (help2man reads it).
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/loopback.h"
#include "support/scratch_dir.h"
#include "support/temp_image.h"

namespace {

const char kWord[] = "nothing this tool does needs root";

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(RootWord, IsSaidOncePerRunAndFleetAndNeverForHelp) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the word is said to root only";
  const uint16_t port = loopback::UnusedPort();
  ASSERT_NE(port, 0);
  ScratchDir dir;
  TempImage image(100);
  // Three units that refuse the link at once, each in a process of its own.
  std::string hostList;
  for (int i = 0; i < 3; ++i) hostList += "127.0.0.1:" + std::to_string(loopback::UnusedPort()) + "\n";
  const std::string hosts = dir.File("hosts.txt", hostList);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    size_t said;
  };
  const Case cases[] = {
      {"one unit", {"--host", "127.0.0.1", "--tcp-port", std::to_string(port), "enter"}, 1},
      {"a fleet of three", {"--hosts", hosts, "download", image.path()}, 1},
      {"help", {"--help"}, 0},
      {"version", {"--version"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsetenv("LORVANE_ROOT_TOLD");
    ChildProcess tool;
    ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, c.args));
    tool.Wait(60000);
    EXPECT_EQ(CountOf(tool.Err() + tool.Out(), kWord), c.said) << tool.Err();
    if (c.said > 0) {
      EXPECT_NE(tool.Err().find("dialout"), std::string::npos) << tool.Err();
    }
  }
  // A process below one that said it stays quiet.
  setenv("LORVANE_ROOT_TOLD", "1", 1);
  ChildProcess quiet;
  ASSERT_TRUE(quiet.Start(LORVANE_IAP_PROGRAM, {"--host", "127.0.0.1", "--tcp-port", std::to_string(port), "enter"}));
  quiet.Wait(60000);
  EXPECT_EQ(CountOf(quiet.Err(), kWord), 0u) << quiet.Err();
  unsetenv("LORVANE_ROOT_TOLD");
}

}  // namespace
