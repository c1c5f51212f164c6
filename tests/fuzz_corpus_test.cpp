// Replays the fuzz targets' seed corpora and every stored input that once
// broke a property (fuzz/regressions/<target>/) through the same target
// functions that libFuzzer drives, in the sanitizer build. A broken
// property aborts with its message.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace {

// One fuzz target: folder names its directory under both corpus/ and regressions/, and run takes
// one input and returns 0.
struct Target {
  const char* folder;
  int (*run)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"answer-frame", fuzz::AnswerFrame},
    {"hex-text", fuzz::HexText},
    {"sim-unit", fuzz::SimUnit},
    {"ihex-file", fuzz::IhexFile},
};

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> files;
  DIR* d = ::opendir(dir.c_str());
  // A folder that cannot be opened gives an empty list and no failure. A target without
  // regressions therefore passes, while the test itself insists on seeds.
  if (d == nullptr) return files;
  while (dirent* e = ::readdir(d)) {
    // Skips "." and ".." along with hidden files. The order of the rest is whatever readdir
    // delivers.
    if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
  }
  ::closedir(d);
  return files;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators copy every byte; formatted extraction would skip whitespace and change
  // the input.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryStoredInputKeepsTheProperties) {
  const Target& t = GetParam();
  const std::string root = LORVANE_FUZZ_DIR;
  const std::vector<std::string> seeds = FilesIn(root + "/corpus/" + t.folder);
  // Without this check a wrong root path would leave the loop empty and the test green.
  ASSERT_FALSE(seeds.empty()) << "no seed inputs in fuzz/corpus/" << t.folder;
  std::vector<std::string> inputs = seeds;
  for (const std::string& f : FilesIn(root + "/regressions/" + t.folder)) inputs.push_back(f);
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = ReadAll(path);
    EXPECT_EQ(t.run(bytes.data(), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { std::string name = info.param.folder;
                           // Test names in gtest may hold only letters, digits and underscores, so
                           // "sim-unit" becomes "sim_unit".
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name; });

}  // namespace
