// The read-back's choice of byte counts: a read answer is known by its
// length alone, so no count may come back while an earlier read with that
// count could still be answered late.
#include "protocol/read_counts.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/verify_image.h"

namespace {

std::vector<int> Counts(int32_t size, BYTE piece, BYTE reserved) {
  CReadCounts picker(piece, reserved);
  std::vector<int> counts;
  for (int32_t done = 0; done < size;) {
    const BYTE n = picker.Next(size - done);
    counts.push_back(n);
    done += n;
  }
  return counts;
}

TEST(ReadCounts, NoCountReturnsWithinItsWindowAndTogetherTheyCoverTheImage) {
  for (BYTE piece : {BYTE{4}, BYTE{20}, BYTE{64}, BYTE{126}}) {
    const int window = CReadCounts(piece, kRecordBytes).Window();
    EXPECT_EQ(window, piece / 2 < 16 ? piece / 2 : 16);
    for (int32_t size = 1; size <= 3 * 1024 + 7; ++size) {
      const std::vector<int> counts = Counts(size, piece, kRecordBytes);
      int32_t total = 0;
      for (size_t i = 0; i < counts.size(); ++i) {
        total += counts[i];
        ASSERT_LE(counts[i], piece) << "size " << size;
        ASSERT_GE(counts[i], 1) << "size " << size;
        if (piece > kRecordBytes) ASSERT_NE(counts[i], kRecordBytes) << "size " << size << ", read " << i;
        // The last read may have to repeat a count: one byte left, and one
        // was the count of the read before.
        const bool last = i + 1 == counts.size();
        for (size_t back = 1; !last && back <= static_cast<size_t>(window) && back <= i; ++back) {
          ASSERT_NE(counts[i], counts[i - back]) << "piece " << int{piece} << ", size " << size << ", read " << i;
        }
      }
      ASSERT_EQ(total, size) << "piece " << int{piece};
    }
  }
}

TEST(ReadCounts, TakesTheLongestCountsFree) {
  std::vector<int> expected;
  for (int n = 126; n >= 110; --n) expected.push_back(n);
  expected.push_back(126);
  const std::vector<int> counts = Counts(18 * 126, 126, kRecordBytes);
  ASSERT_GE(counts.size(), expected.size());
  EXPECT_EQ(std::vector<int>(counts.begin(), counts.begin() + expected.size()), expected);
  EXPECT_EQ(Counts(100, 126, kRecordBytes), (std::vector<int>{100}));
  EXPECT_EQ(Counts(8, 126, kRecordBytes), (std::vector<int>{7, 1})) << "the record's count stays the record's";
  EXPECT_EQ(Counts(8, 4, kRecordBytes), (std::vector<int>{4, 3, 1}));
}

TEST(ReadCounts, ARecordReadNotedKeepsTheImageReadsClearOfIt) {
  CReadCounts picker(126, 0);
  picker.Note(100);
  EXPECT_EQ(picker.Next(100), 99);
}

TEST(VerifyPieceBytes, EveryLinkReadsTheWholeAnswer) {
  EXPECT_EQ(VerifyPieceBytes(false, 0, 200), 126);
  EXPECT_EQ(VerifyPieceBytes(true, 115200, 50), 126);
  EXPECT_EQ(VerifyPieceBytes(true, 9600, 50), 126);
  EXPECT_EQ(VerifyPieceBytes(true, 1200, 50), 126);
}

TEST(RecordBytes, StartThenSizeLittleEndian) {
  BYTE record[kRecordBytes];
  RecordBytes(0x08004000, 5000, record);
  EXPECT_EQ(std::vector<BYTE>(record, record + kRecordBytes),
            (std::vector<BYTE>{0x00, 0x40, 0x00, 0x08, 0x88, 0x13, 0x00, 0x00}));
}

}  // namespace
