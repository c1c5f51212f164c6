// Reading what a unit holds without writing anything: its information
// record, and a range of its flash read so that a late, doubled or wrong
// answer cannot pass for the bytes. Every count comes from CReadCounts, and
// a range is read twice with the pieces cut at other places: only bytes
// that both passes agree on are taken.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"
#include "protocol/download_view.h"
#include "protocol/flow.h"
#include "protocol/verify_image.h"

// Where an image may lie: from the image's start to the flash's end.
constexpr DWORD kFlashEndAddr = kImageStartAddr + kMaxImageSize + 1;

struct UnitRecord {
  DWORD start = 0;
  DWORD size = 0;
  BYTE bytes[kRecordBytes] = {};
  // It describes an image that lies wholly between the image's start and
  // the flash's end (an erased record reads FF FF FF FF FF FF FF FF).
  bool Valid() const;
};

enum class RangeResult { kRead, kNoAnswer, kDisagree, kAborted };

// Reads the record twice; both reads must agree (a third read settles a
// disagreement). False when no two reads agreed or came alone.
bool ReadUnitRecord(UnitRecord* record);

// Reads size bytes from start into out (resized), two passes, progress on
// view (may be null) over both. Goes on only while g_bRunning is 1. On a
// failure *stop is the address concerned: no answer, or the two passes
// read different bytes there.
RangeResult ReadUnitRange(DWORD start, int32_t size, std::vector<BYTE>* out, IDownloadView* view, DWORD* stop);

// A second pass whose pieces start elsewhere: reads size bytes from start
// with counts, starting with a short read, and compares them with expected.
VerifyResult CompareOffset(const BYTE* expected, int32_t size, DWORD start, CReadCounts* counts,
                           IDownloadView* view, VerifyStop* stop);

// The counts a read of the open link uses.
BYTE UnitReadPiece();
