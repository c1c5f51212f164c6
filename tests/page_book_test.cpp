// Which pages a later round erases and writes again: the first page not
// known good, and the erase request's count from it.
#include "protocol/page_book.h"

#include <gtest/gtest.h>

namespace {

constexpr DWORD kStart = 0x08004000;

TEST(PageBook, EraseCountFromAPageIsTheWholeCountLessThePagesBefore) {
  struct Case {
    uint32_t size;
    uint32_t pages;  // pages holding image bytes
    uint32_t from;
    int count;
  };
  // The whole image's count is size / 1024 + 1: 5000 bytes give 5, 2048 give 3.
  const Case cases[] = {
      {5000, 5, 0, 5}, {5000, 5, 2, 3}, {5000, 5, 4, 1}, {2048, 2, 0, 3}, {2048, 2, 1, 2},
      {100, 1, 0, 1},  {3000, 3, 2, 1}, {3000, 3, 3, 0}, {261119, 255, 254, 1},
  };
  for (const Case& c : cases) {
    const CPageBook book(kStart, c.size, 1024);
    EXPECT_EQ(book.Pages(), c.pages) << c.size;
    EXPECT_EQ(book.EraseCountFrom(c.from), c.count) << c.size << " from " << c.from;
  }
}

TEST(PageBook, GoesOnFromTheFirstPageNotKnownGood) {
  CPageBook book(kStart, 3000, 1024);
  EXPECT_EQ(book.FirstNotGood(), 0u);
  book.MarkGood(0);
  book.MarkGood(2);
  EXPECT_EQ(book.FirstNotGood(), 1u);
  EXPECT_EQ(book.PageAddress(book.FirstNotGood()), kStart + 0x400);
  book.MarkGoodBefore(book.PageOf(kStart + 0x845));
  EXPECT_EQ(book.FirstNotGood(), 3u);
  EXPECT_TRUE(book.AllGood());
  book.MarkNotGoodFrom(book.PageOf(kStart + 0x7FF));
  EXPECT_EQ(book.FirstNotGood(), 1u);
  EXPECT_FALSE(book.AllGood());
  // Addresses outside the image fall on its first or last page.
  EXPECT_EQ(book.PageOf(kStart - 4), 0u);
  EXPECT_EQ(book.PageOf(kStart + 0x2000), 2u);
}

}  // namespace
