#include "protocol/verify_image.h"

#include <cstdio>
#include <cstring>

#include "link/trace.h"
#include "protocol/flow.h"
#include "protocol/progress.h"
#include "state/globals.h"
#include "util/pack.h"

namespace {
constexpr BYTE kLargestPiece = 126;   // the most an answer carries
// Reads change nothing on the unit, so a read whose answer went astray or
// came in company is simply asked again.
constexpr int kReadTries = 3;

// An answer to a request this download never sent means a request changed
// on its way and the unit did something else: a write may have landed in
// what was compared already. How often the comparison starts over for it.
constexpr int kForeignRestarts = 3;

// Index of the first byte that differs, or -1.
int32_t FirstDifference(const BYTE* expected, const BYTE* actual, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (expected[i] != actual[i]) return i;
  }
  return -1;
}

std::string HexBytes(const BYTE* bytes, int32_t count) {
  std::string text;
  char piece[4];
  for (int32_t i = 0; i < count; ++i) {
    std::snprintf(piece, sizeof piece, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += piece;
  }
  return text;
}

// "at 0x08004047: wrote 5A, read FF": the status text follows "Verify Error ".
std::string DifferenceAt(const VerifyStop& stop) {
  char text[64];
  std::snprintf(text, sizeof text, "at 0x%08X: wrote %02X, read %02X", static_cast<unsigned>(stop.address), stop.wrote,
                stop.read);
  return text;
}

// "the unit did not confirm reading 0x08004000": the status text follows "Verify Error: ".
std::string NotRead(DWORD address) {
  char text[64];
  std::snprintf(text, sizeof text, "the unit did not confirm reading 0x%08X", static_cast<unsigned>(address));
  return text;
}

void ShowFailure(IDownloadView* view, const std::string& text) {
  if (view != nullptr) view->SetStatusText(text.c_str());
}
}  // namespace

BYTE PieceForLink() {
  const bool serial = theApp.m_bComOpen.load() == 1;
  return VerifyPieceBytes(serial, theFlow.m_port.BaudRate(), kReadSerialLimitMs);
}

void TaintReadBack(DownloadFindings* found, const char* why) {
  TraceNote((std::string(why) + ": the image counts as not read back and is read again before any record").c_str());
  found->imageReadBack = false;
  found->imageTainted = true;
}

BYTE VerifyPieceBytes(bool, int32_t, int32_t) {
  // A serial read's limit grows by its answer's own time on the wire, so
  // every baud rate takes the largest answer in time.
  return kLargestPiece;
}

void RecordBytes(DWORD startAddr, DWORD imageSize, BYTE out[kRecordBytes]) {
  StoreLE(out, startAddr, 4);
  StoreLE(out + 4, imageSize, 4);
}

bool ReadTrusted(DWORD address, BYTE* buffer, BYTE count, bool* answered) {
  for (int i = 0; i < kReadTries; ++i) {
    if (theFlow.ReadFlash(address, buffer, count) != 1) continue;
    if (answered != nullptr) *answered = true;
    if (theFlow.LastAnswerAlone()) return true;
    TraceNote("a read's answer came after a skipped answer or with stray bytes: it is asked again");
  }
  return false;
}

VerifyResult CompareWithFlash(const BYTE* image, int32_t size, DWORD startAddr, CReadCounts* counts,
                              IDownloadView* view, const std::atomic<BYTE>& running, VerifyStop* stop) {
  BYTE actual[kLargestPiece];
  uint32_t foreignSeen = theFlow.m_health.foreignAnswers;
  int restarts = 0;
  // True when an answer to a request never sent came since the last look:
  // nothing compared so far is proof any more.
  const auto foreignCame = [&foreignSeen] {
    if (theFlow.m_health.foreignAnswers == foreignSeen) return false;
    foreignSeen = theFlow.m_health.foreignAnswers;
    TraceNote("an answer to a request never sent: the read-back starts over");
    return true;
  };
  for (int32_t done = 0; done < size;) {
    const BYTE n = counts->Next(size - done);
    const DWORD at = startAddr + static_cast<DWORD>(done);
    if (!ReadTrusted(at, actual, n)) {
      stop->address = at;
      return VerifyResult::kNoAnswer;
    }
    const int32_t first = FirstDifference(image + done, actual, n);
    if (first < 0) {
      done += n;
    } else {
      // A difference is believed only when a second read from it shows one
      // too: a read garbled on its way must not fail a good image.
      TraceNote("the read-back found a difference: that address is read again");
      const DWORD again = at + static_cast<DWORD>(first);
      const BYTE m = counts->Next(n - first);
      if (!ReadTrusted(again, actual, m)) {
        stop->address = again;
        return VerifyResult::kNoAnswer;
      }
      const int32_t second = FirstDifference(image + done + first, actual, m);
      if (second >= 0) {
        *stop = VerifyStop{again + static_cast<DWORD>(second), image[done + first + second], actual[second]};
        return VerifyResult::kDiffers;
      }
      done += first + m;
    }
    if (foreignCame()) {
      if (++restarts > kForeignRestarts) {
        stop->address = startAddr;
        return VerifyResult::kNoAnswer;
      }
      done = 0;
    }
    if (view != nullptr) ShowProgress(view, done, size);
    if (running.load() != 1) return VerifyResult::kAborted;
  }
  return VerifyResult::kSame;
}

VerifyResult VerifyImage(IDownloadView* view, DownloadFindings* found, const std::atomic<BYTE>& running, const BYTE* image,
                         int32_t size, VerifyStop* stopAt) {
  if (size <= 0) {
    // Nothing was written that could be read back.
    found->imageReadBack = true;
    return VerifyResult::kSame;
  }
  view->SetDlgItemText(kIdcStatus, kTextVerifying);
  ShowProgress(view, 0, size);
  // Late answers to the writes must be gone before the first read: a read
  // answer is known by its code and length alone.
  theFlow.SettleLine();
  CReadCounts counts(PieceForLink(), kRecordBytes);
  VerifyStop& stop = *stopAt;
  const VerifyResult result = CompareWithFlash(image, size, theFlow.m_nStartAddr, &counts, view, running, &stop);
  switch (result) {
    case VerifyResult::kSame:
      found->imageReadBack = true;
      view->SetDlgItemText(kIdcStatus, kTextVerifyFinished);
      break;
    case VerifyResult::kDiffers:
      ShowFailure(view, "Verify Error " + DifferenceAt(stop));
      found->Fail(RoundStep::kPiece, "the image read back differs from the file " + DifferenceAt(stop) +
                                               " (a write was confirmed but not stored as sent)");
      break;
    case VerifyResult::kNoAnswer:
      ShowFailure(view, "Verify Error: " + NotRead(stop.address));
      found->Fail(RoundStep::kReadBack, NotRead(stop.address) + " (no answer that came alone in " +
                                               std::to_string(kReadTries) + " tries)");
      break;
    case VerifyResult::kAborted:
      break;
  }
  return result;
}

bool VerifyRecord(IDownloadView* view, DownloadFindings* found) {
  BYTE expected[kRecordBytes];
  RecordBytes(theFlow.m_nStartAddr, theFlow.m_nImageSize, expected);
  BYTE actual[kRecordBytes];
  // After trouble the write's answer may have company still on its way; on
  // a clean link a stray answer only makes the read be asked again.
  theFlow.SettleLineIfUnclean();
  bool read = ReadTrusted(theFlow.m_nInfoAddr, actual, kRecordBytes);
  // As with the image: a difference is read once more before it counts.
  if (read && FirstDifference(expected, actual, kRecordBytes) >= 0) {
    read = ReadTrusted(theFlow.m_nInfoAddr, actual, kRecordBytes);
  }
  if (!read) {
    ShowFailure(view, "Verify Error: " + NotRead(theFlow.m_nInfoAddr));
    found->Fail(RoundStep::kRecord, "the information record could not be read back: " + NotRead(theFlow.m_nInfoAddr));
    return false;
  }
  if (FirstDifference(expected, actual, kRecordBytes) >= 0) {
    // A confirmed write that is not where it was sent went somewhere: into
    // the image, perhaps, after it was read back.
    TaintReadBack(found, "the confirmed record does not read back where it was sent");
    // The label has room for what was read; the detail tells both.
    ShowFailure(view, "Verify Error: record reads " + HexBytes(actual, kRecordBytes));
    found->Fail(RoundStep::kRecord, "the unit confirmed the information record, but it reads " +
                                          HexBytes(actual, kRecordBytes) + " instead of " +
                                          HexBytes(expected, kRecordBytes));
    return false;
  }
  found->recordReadBack = true;
  return true;
}

bool DiagnoseRecordFailure(IDownloadView* view, DownloadFindings* found, const std::atomic<BYTE>& running,
                           const BYTE* image, int32_t size, VerifyStop* stopAt) {
  if (size <= 0) return false;
  theFlow.SettleLine();
  CReadCounts counts(PieceForLink(), kRecordBytes);
  const int32_t tail = size < 2 * kLargestPiece ? size : 2 * kLargestPiece;
  VerifyStop& stop = *stopAt;
  const DWORD from = theFlow.m_nStartAddr + static_cast<DWORD>(size - tail);
  if (CompareWithFlash(image + size - tail, tail, from, &counts, nullptr, running, &stop) != VerifyResult::kDiffers) return false;
  ShowFailure(view, "Verify Error " + DifferenceAt(stop));
  found->Fail(RoundStep::kPiece, "the end of the image is not in flash " + DifferenceAt(stop) +
                                       ": the answer that the record's request met was not its own");
  return true;
}
