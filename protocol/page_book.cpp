/*
 * Keeps one flag per page, all false at first, so that a resumed download can start at the first
 * false one; marks past the last page are ignored.
 */
#include "protocol/page_book.h"

CPageBook::CPageBook(DWORD startAddr, uint32_t imageSize, DWORD pageSize)
    : m_start(startAddr),
      m_pageSize(pageSize == 0 ? 1 : pageSize),
      m_size(imageSize),
      m_good((imageSize + m_pageSize - 1) / m_pageSize, false) {}

uint32_t CPageBook::FirstNotGood() const {
  for (uint32_t page = 0; page < Pages(); ++page) {
    if (!m_good[page]) return page;
  }
  return Pages();
}

uint32_t CPageBook::PageOf(DWORD address) const {
  if (address < m_start || Pages() == 0) return 0;
  const uint32_t page = (address - m_start) / m_pageSize;
  return page < Pages() ? page : Pages() - 1;
}

BYTE CPageBook::EraseCountFrom(uint32_t page) const {
  // One more than Pages() when the size is an exact multiple: 4096 bytes in 2048-byte pages make 2
  // pages but whole = 3, so page 1 gives 2.
  const uint32_t whole = m_size / m_pageSize + 1;
  return static_cast<BYTE>(page < whole ? whole - page : 0);
}

void CPageBook::MarkGood(uint32_t page) {
  if (page < Pages()) m_good[page] = true;
}

void CPageBook::MarkGoodBefore(uint32_t page) {
  for (uint32_t p = 0; p < page && p < Pages(); ++p) m_good[p] = true;
}

void CPageBook::MarkNotGoodFrom(uint32_t page) {
  for (uint32_t p = page; p < Pages(); ++p) m_good[p] = false;
}
