/*
 * Reads the record and flash ranges of a unit, believing bytes only when separate reads agree. A
 * range is read once into the caller's buffer, then compared with the flash in pieces cut at other
 * places. Both passes draw on one set of read counts and share one progress bar, half each.
 */
#include "protocol/unit_reads.h"

#include <cstdio>
#include <cstring>

#include "protocol/flow.h"
#include "protocol/progress.h"
#include "state/globals.h"

namespace {
// The progress of two passes: the first fills the bar's first half.
class HalfView : public IDownloadView {
 public:
  HalfView(IDownloadView* view, int32_t base) : m_view(view), m_base(base) {}
  void SetStatusText(const char* text) override { m_view->SetStatusText(text); }
  void SetDlgItemText(int id, const char* text) override {
    if (id != kIdcPercent) {
      m_view->SetDlgItemText(id, text);
      return;
    }
    char percent[16];
    // The text passed in is for one pass only, so the label is rebuilt from m_pos; this needs
    // SetProgressPos called first, as ShowProgress does.
    std::snprintf(percent, sizeof percent, " %d", static_cast<int>(m_pos));
    m_view->SetDlgItemText(id, percent);
  }
  void SetProgressPos(int32_t pos) override {
    // With base 50, a pass at 50 percent shows 75.
    m_pos = m_base + pos / 2;
    m_view->SetProgressPos(m_pos);
  }

 private:
  IDownloadView* m_view;
  int32_t m_base;
  int32_t m_pos = 0;
};

DWORD LoadLE4(const BYTE* bytes) {
  return DWORD{bytes[0]} | DWORD{bytes[1]} << 8 | DWORD{bytes[2]} << 16 | DWORD{bytes[3]} << 24;
}
}  // namespace

bool UnitRecord::Valid() const {
  // start is checked against the end first, so the subtraction below cannot wrap, whereas start +
  // size could.
  return start >= kImageStartAddr && start < kFlashEndAddr && size > 0 && size <= kMaxImageSize &&
         size <= kFlashEndAddr - start;
}

BYTE UnitReadPiece() {
  const bool serial = theApp.m_bComOpen.load() == 1;
  return VerifyPieceBytes(serial, theFlow.m_port.BaudRate(), kReadSerialLimitMs);
}

bool ReadUnitRecord(UnitRecord* record) {
  BYTE first[kRecordBytes];
  BYTE second[kRecordBytes];
  if (!ReadTrusted(kInfoRecordAddr, first, kRecordBytes)) return false;
  bool agreed = false;
  // A record that two reads in a row agree on; a third read decides a
  // disagreement between the first two.
  for (int i = 0; i < 2 && !agreed; ++i) {
    if (!ReadTrusted(kInfoRecordAddr, second, kRecordBytes)) return false;
    agreed = std::memcmp(first, second, kRecordBytes) == 0;
    // The newer read becomes the one to match: A, B, B is accepted, but A, B, A is refused.
    if (!agreed) std::memcpy(first, second, kRecordBytes);
  }
  if (!agreed) return false;
  std::memcpy(record->bytes, first, kRecordBytes);
  record->start = LoadLE4(first);
  record->size = LoadLE4(first + 4);
  return true;
}

VerifyResult CompareOffset(const BYTE* expected, int32_t size, DWORD start, CReadCounts* counts,
                           IDownloadView* view, VerifyStop* stop) {
  // A short first read moves every later piece's edges off the first pass's.
  const int32_t lead = size < 3 ? size : 3;
  // No view here: progress over these few bytes would jump to full at once.
  VerifyResult result = CompareWithFlash(expected, lead, start, counts, nullptr, g_bRunning, stop);
  if (result != VerifyResult::kSame || lead == size) return result;
  return CompareWithFlash(expected + lead, size - lead, start + static_cast<DWORD>(lead), counts, view, g_bRunning, stop);
}

RangeResult ReadUnitRange(DWORD start, int32_t size, std::vector<BYTE>* out, IDownloadView* view, DWORD* stop) {
  // After a failure the buffer keeps its full size, with zeros where no answer was stored.
  out->assign(static_cast<size_t>(size > 0 ? size : 0), 0);
  if (size <= 0) return RangeResult::kRead;
  // Late answers must be off the line before the first read, since a read answer is matched by
  // little more than its length.
  theFlow.SettleLine();
  CReadCounts counts(UnitReadPiece(), kRecordBytes);
  BYTE* bytes = out->data();
  HalfView first(view, 0);
  for (int32_t done = 0; done < size;) {
    const BYTE n = counts.Next(size - done);
    const DWORD at = start + static_cast<DWORD>(done);
    if (!ReadTrusted(at, bytes + done, n)) {
      *stop = at;
      return RangeResult::kNoAnswer;
    }
    done += n;
    if (view != nullptr) ShowProgress(&first, done, size);
    if (g_bRunning.load() != 1) return RangeResult::kAborted;
  }
  HalfView second(view, 50);
  VerifyStop where;
  // The same counts go on into this pass, so its first reads also avoid the lengths the first pass
  // used last.
  switch (CompareOffset(bytes, size, start, &counts, view == nullptr ? nullptr : &second, &where)) {
    case VerifyResult::kSame:
      return RangeResult::kRead;
    case VerifyResult::kDiffers:
      *stop = where.address;
      return RangeResult::kDisagree;
    case VerifyResult::kNoAnswer:
      *stop = where.address;
      return RangeResult::kNoAnswer;
    // An abort leaves *stop unset.
    case VerifyResult::kAborted:
      break;
  }
  return RangeResult::kAborted;
}
