// The byte counts of the read-back's reads. A read answer carries nothing
// that ties it to its request but its length, so no count comes back while
// a read with the same count may still be answered late: every count
// differs from those of the reads before it within a window.
#pragma once

#include "platform/win_types.h"

class CReadCounts {
 public:
  // Reads up to pieceBytes long; never `reserved` (another read's count,
  // such as the record's), unless nothing else is left.
  CReadCounts(BYTE pieceBytes, BYTE reserved);

  // The count of the next read with `remaining` bytes left (> 0): the
  // largest that is at most pieceBytes and remaining and was not used by
  // any of the last Window() reads. Notes it as used.
  BYTE Next(int32_t remaining);
  // Notes a read made with another count (the record's), so that the
  // next reads keep clear of it too.
  void Note(BYTE count);
  // How many reads back a count is kept from coming again.
  int Window() const { return m_nWindow; }

  static constexpr int kMostWindow = 16;

 private:
  bool Recent(BYTE count) const;

  BYTE m_byPiece;
  BYTE m_byReserved;
  int m_nWindow;
  BYTE m_byRecent[kMostWindow];
  int m_nNext = 0;  // ring position of the next note
};
