#include <gtest/gtest.h>

// Windows has no SIGPIPE to ignore: a write to a closed socket is an error.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
