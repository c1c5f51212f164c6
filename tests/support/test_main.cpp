#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

int main(int argc, char** argv) {
  // Writes to a closed socket or pty must come back as errors, not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  // The tool takes defaults from the environment and the user's settings
  // file: no test may see the real user's.
  for (const char* name : {"LORVANE_HOST", "LORVANE_PORT", "LORVANE_BAUD"}) unsetenv(name);
  setenv("XDG_CONFIG_HOME", "/nonexistent/lorvane-tests-config", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
