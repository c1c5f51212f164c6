// Which flash pages of the image are known good, for a download that goes
// on in a later round from the first page that is not. Pure.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win_types.h"

class CPageBook {
 public:
  CPageBook(DWORD startAddr, uint32_t imageSize, DWORD pageSize);

  // Pages that hold image bytes.
  uint32_t Pages() const { return static_cast<uint32_t>(m_good.size()); }
  // The first page not known good; Pages() when every page is.
  uint32_t FirstNotGood() const;
  bool AllGood() const { return FirstNotGood() == Pages(); }
  DWORD PageAddress(uint32_t page) const { return m_start + page * m_pageSize; }
  // The page an image byte's address lies in (clamped to the image's pages).
  uint32_t PageOf(DWORD address) const;
  // The erase request's page count from page on: the whole image's count
  // (size / page + 1, as the first erase gives it) less the pages before.
  BYTE EraseCountFrom(uint32_t page) const;

  void MarkGood(uint32_t page);
  // Every page before `page` is good (a read-back found them right).
  void MarkGoodBefore(uint32_t page);
  // The page and every one after it must be erased and written again.
  void MarkNotGoodFrom(uint32_t page);

 private:
  DWORD m_start;
  DWORD m_pageSize;
  uint32_t m_size;
  std::vector<bool> m_good;
};
