// The read-back's choice of byte counts: every read must differ in length
// from the one before it, so that a late answer to that read is never taken
// for this one's.
#include "protocol/verify_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Counts(int32_t size, BYTE piece) {
  std::vector<int> counts;
  BYTE previous = 0;
  for (int32_t done = 0; done < size;) {
    const BYTE n = NextReadCount(size - done, previous, piece);
    if (n == 0) break;
    counts.push_back(n);
    previous = n;
    done += n;
  }
  return counts;
}

TEST(NextReadCount, NeighbouringReadsNeverShareALengthAndTogetherCoverTheImage) {
  for (BYTE piece : {BYTE{4}, BYTE{20}, BYTE{64}, BYTE{120}}) {
    for (int32_t size = 1; size <= 3 * 1024 + 7; ++size) {
      const std::vector<int> counts = Counts(size, piece);
      int32_t total = 0;
      for (size_t i = 0; i < counts.size(); ++i) {
        total += counts[i];
        ASSERT_LE(counts[i], piece) << "size " << size;
        if (i > 0) {
          ASSERT_NE(counts[i], counts[i - 1]) << "size " << size << ", read " << i;
        }
      }
      ASSERT_EQ(total, size) << "piece " << int{piece};
    }
  }
}

TEST(NextReadCount, TakesWholePiecesWhereTheyDifferFromTheLastRead) {
  EXPECT_EQ(Counts(240, 120), (std::vector<int>{120, 119, 1}));
  EXPECT_EQ(Counts(100, 120), (std::vector<int>{100}));
  EXPECT_EQ(Counts(8, 4), (std::vector<int>{4, 3, 1}));
}

}  // namespace
