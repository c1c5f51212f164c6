#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
  // Writes to a closed socket or pty must come back as errors, not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
