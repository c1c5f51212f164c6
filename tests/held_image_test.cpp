// The copy of an image held for a download. A fleet starts its units'
// processes together, so many copies are held at the same moment: each must
// be a file of its own with its own image's bytes, and none may be left
// once its holder is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include "cli/os_services.h"
#include "platform/file_io.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = platform::OpenFileUtf8(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

std::vector<uint8_t> ImageNumber(int i) { return std::vector<uint8_t>(100 + i, static_cast<uint8_t>(i)); }

TEST(HeldImage, ManyHeldAtOnceEachHaveTheirOwnCopyAndLeaveNothing) {
  constexpr int kHeld = 12;
  std::vector<std::string> paths;
  {
    std::vector<std::unique_ptr<HeldImage>> held;
    std::set<std::string> distinct;
    for (int i = 0; i < kHeld; ++i) {
      held.push_back(std::make_unique<HeldImage>());
      ASSERT_TRUE(held.back()->Hold(ImageNumber(i), stderr)) << "copy " << i;
      paths.push_back(held.back()->Path());
      EXPECT_TRUE(distinct.insert(paths.back()).second) << paths.back();
    }
    for (int i = 0; i < kHeld; ++i) EXPECT_EQ(ReadAll(paths[i]), ImageNumber(i)) << paths[i];
  }
  for (const std::string& path : paths) {
    // A descriptor's name (Linux) may be taken by the next file opened:
    // only a named file can be looked for.
    if (path.rfind("/proc/self/fd/", 0) == 0) continue;
    FILE* f = platform::OpenFileUtf8(path.c_str(), "rb");
    EXPECT_EQ(f, nullptr) << path << " was left behind";
    if (f != nullptr) std::fclose(f);
  }
}

// As a fleet's children do: copies made in the same moments from many
// places, each kept while more are made.
TEST(HeldImage, CopiesMadeAtOnceFromManyPlacesAreEachTheirOwn) {
  constexpr int kThreads = 8;
  constexpr int kEach = 20;
  std::atomic<bool> go{false};
  std::atomic<int> ready{0};
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (!go.load()) std::this_thread::yield();
      std::vector<std::unique_ptr<HeldImage>> held;
      for (int k = 0; k < kEach; ++k) {
        held.push_back(std::make_unique<HeldImage>());
        const int n = i * kEach + k;
        if (held.back()->Hold(ImageNumber(n % 200), stderr) && ReadAll(held.back()->Path()) == ImageNumber(n % 200)) {
          ++good[i];
        }
      }
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  go.store(true);
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(good[i], kEach) << "place " << i;
}

}  // namespace
