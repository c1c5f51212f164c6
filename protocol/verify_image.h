// Reading flash back. A write answer carries nothing that ties it to its
// request, so only the bytes read back prove what the unit holds: every
// download reads its image back before the information record goes out,
// and the record after it is written.
#pragma once

#include <atomic>
#include <string>

#include "platform/win_types.h"
#include "protocol/download_findings.h"
#include "protocol/download_view.h"
#include "protocol/read_counts.h"

constexpr const char* kTextVerifying = "Verifying...";
constexpr const char* kTextVerifyFinished = "Verify finished!";
// The information record's size: start address and image size.
constexpr BYTE kRecordBytes = 8;

// The largest read: the most an answer carries, on either link and at every
// baud rate, since a serial read's limit grows by its answer's time on the
// wire. Kept with its arguments for the callers that name their link.
BYTE VerifyPieceBytes(bool serial, int32_t baudRate, int32_t limitMs);

// The largest read for the link in use now.
BYTE PieceForLink();

// A confirmed write did not read back where it was sent (or an answer came
// to a request never sent): nothing read before proves the image any more.
void TaintReadBack(DownloadFindings* found, const char* why);

// The 8 bytes of the information record for an image.
void RecordBytes(DWORD startAddr, DWORD imageSize, BYTE out[kRecordBytes]);

enum class VerifyResult { kSame, kDiffers, kNoAnswer, kAborted };

// Where a comparison stopped: the first differing byte (wrote, read) or the
// address a read got no trustworthy answer for.
struct VerifyStop {
  DWORD address = 0;
  BYTE wrote = 0;
  BYTE read = 0;
};

// Reads count bytes at address through theFlow.ReadFlash and keeps them
// only when the answer came alone; asks up to three times.
// *answered (when given) is set once any try got an answer of the right
// shape, alone or not: the unit reads.
bool ReadTrusted(DWORD address, BYTE* buffer, BYTE count, bool* answered = nullptr);

// Compares size bytes of image with flash from startAddr, reading with the
// counts of *counts; a difference is read once more before it is believed.
// Shows the progress on view (may be null) and keeps going only while
// running (the job's abort flag) is 1.
VerifyResult CompareWithFlash(const BYTE* image, int32_t size, DWORD startAddr, CReadCounts* counts,
                              IDownloadView* view, const std::atomic<BYTE>& running, VerifyStop* stop);

// The worker's read-back of the whole image: shows "Verifying..." and the
// progress, then "Verify finished!"; on a failure its text, with the step
// and detail in *found and where it stopped in *stop.
VerifyResult VerifyImage(IDownloadView* view, DownloadFindings* found, const std::atomic<BYTE>& running, const BYTE* image,
                         int32_t size, VerifyStop* stop);

// The record read back after it was written; on a failure shows its text
// and notes it in *found.
bool VerifyRecord(IDownloadView* view, DownloadFindings* found);

// After the record's write failed: reads back the image's end and tells
// whether the last pieces are what really failed. Then it shows the
// difference, notes the step in *found, puts the first wrong address in
// *stop and returns true.
bool DiagnoseRecordFailure(IDownloadView* view, DownloadFindings* found, const std::atomic<BYTE>& running,
                           const BYTE* image, int32_t size, VerifyStop* stop);
