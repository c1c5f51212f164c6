#include "protocol/read_counts.h"

CReadCounts::CReadCounts(BYTE pieceBytes, BYTE reserved)
    : m_byPiece(pieceBytes == 0 ? 1 : pieceBytes), m_byReserved(reserved), m_nWindow(0), m_byRecent{} {
  // Half the counts stay free to choose from, so that reads keep most of
  // their length on a slow line whose pieces are short.
  m_nWindow = m_byPiece / 2;
  if (m_nWindow > kMostWindow) m_nWindow = kMostWindow;
}

bool CReadCounts::Recent(BYTE count) const {
  for (int i = 0; i < m_nWindow; ++i) {
    if (m_byRecent[i] == count) return true;
  }
  return false;
}

void CReadCounts::Note(BYTE count) {
  if (m_nWindow == 0) return;
  m_byRecent[m_nNext] = count;
  m_nNext = (m_nNext + 1) % m_nWindow;
}

BYTE CReadCounts::Next(int32_t remaining) {
  BYTE top = remaining < m_byPiece ? static_cast<BYTE>(remaining < 1 ? 1 : remaining) : m_byPiece;
  BYTE n = top;
  while (n > 1 && (Recent(n) || n == m_byReserved)) --n;
  // Every shorter count taken: the longest that is merely reserved or old
  // is better than a read of nothing.
  if (n == 1 && (Recent(n) || n == m_byReserved)) n = top;
  Note(n);
  return n;
}
