#include "protocol/pre_read.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "link/trace.h"
#include "protocol/download_findings.h"
#include "protocol/download_texts.h"
#include "protocol/flow.h"
#include "protocol/progress.h"
#include "protocol/read_counts.h"
#include "protocol/verify_image.h"

namespace {

// Bytes whose reads can break a stale answer's likeness to the next read:
// a read of them leaves their bytes as the unit's last answer.
struct KnownBytes {
  DWORD address;
  const BYTE* bytes;
};

enum class Step { kSame, kDiffers, kNoAnswer, kTrouble, kAborted };

class Comparison {
 public:
  Comparison(const std::vector<BYTE>& image, const UnitPrint& print, const std::atomic<BYTE>& running)
      : m_image(image),
        m_print(print),
        m_running(running),
        m_counts(PieceForLink(), kRecordBytes),
        m_last(print.firstPage) {
    m_counts.Note(static_cast<BYTE>(print.firstPage.size()));
  }

  // From the end of the probe's first read on; *differsAt: the image offset
  // of the first difference (the image's size when none).
  Step Run(IDownloadView* view, size_t* differsAt) {
    const size_t size = m_image.size();
    size_t done = std::min(size, m_print.firstPage.size());
    *differsAt = FirstDifference(m_print.firstPage.data(), m_image.data(), done);
    if (*differsAt < done) return Step::kDiffers;
    if (done < size) view->SetStatusText(kTextComparing);
    BYTE actual[256];
    while (done < size) {
      const BYTE n = m_counts.Next(static_cast<int32_t>(size - done));
      const BYTE* expected = m_image.data() + done;
      if (StaleWouldPass(m_last, expected, n)) {
        const Step spoiled = Spoil(expected, n);
        if (spoiled != Step::kSame) return spoiled;
      }
      const DWORD at = theFlow.m_nStartAddr + static_cast<DWORD>(done);
      if (!ReadTrusted(at, actual, n)) return StillRunning() ? Step::kNoAnswer : Step::kAborted;
      m_last.assign(actual, actual + n);
      const size_t first = FirstDifference(actual, expected, n);
      if (first < n) {
        *differsAt = done + first;
        return Step::kDiffers;
      }
      done += n;
      ShowProgress(view, static_cast<int32_t>(done), static_cast<int32_t>(size));
      if (!StillRunning()) return Step::kAborted;
    }
    *differsAt = size;
    return Step::kSame;
  }

 private:
  static size_t FirstDifference(const BYTE* a, const BYTE* b, size_t count) {
    return static_cast<size_t>(std::mismatch(a, a + count, b).first - a);
  }

  // The next read's bytes look like the last answer's, so that a unit that
  // answers the last read again would pass: first a read of known bytes
  // unlike them, which must come back as known. A stale answer then carries
  // those bytes and differs.
  Step Spoil(const BYTE* expected, BYTE n) {
    const KnownBytes known[] = {{theFlow.m_nInfoAddr, m_print.record}, {theFlow.m_nStartAddr, m_image.data()}};
    const size_t common = std::min<size_t>(kRecordBytes, n);
    for (const KnownBytes& k : known) {
      if (k.address == theFlow.m_nStartAddr && m_image.size() < kRecordBytes) continue;
      if (std::memcmp(k.bytes, expected, common) == 0) continue;
      BYTE actual[kRecordBytes];
      TraceNote("the next read would look like the last answer: bytes known already are read first");
      if (!ReadTrusted(k.address, actual, kRecordBytes)) return StillRunning() ? Step::kNoAnswer : Step::kAborted;
      m_counts.Note(kRecordBytes);
      m_last.assign(actual, actual + kRecordBytes);
      if (std::memcmp(actual, k.bytes, kRecordBytes) != 0) {
        TraceNote("bytes read before came back otherwise: the unit's reads cannot be trusted to skip a page");
        return Step::kTrouble;
      }
      return Step::kSame;
    }
    // Nothing known differs from them: the read cannot be told from a stale one.
    return Step::kDiffers;
  }

  bool StillRunning() const { return m_running.load() == 1; }

  const std::vector<BYTE>& m_image;
  const UnitPrint& m_print;
  const std::atomic<BYTE>& m_running;
  CReadCounts m_counts;
  std::vector<BYTE> m_last;  // the unit's last answer, as far as this comparison knows
};

// The image matches the flash; only the record is left. A record that is
// neither right nor erased takes no write over it: its own page is erased
// (nothing of the proven image is), or where the unit refuses that, the
// image's last page is erased and written again, which clears the record
// on a unit that erases it with the image.
void ClearOtherRecord(const UnitPrint& print, CPageBook* book, uint32_t imageBytes, DownloadFindings* found) {
  BYTE expected[kRecordBytes];
  RecordBytes(theFlow.m_nStartAddr, theFlow.m_nImageSize, expected);
  const BYTE erased[kRecordBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (std::memcmp(print.record, expected, kRecordBytes) == 0 || std::memcmp(print.record, erased, kRecordBytes) == 0) {
    return;
  }
  const DWORD page = theFlow.m_nInfoAddr - theFlow.m_nInfoAddr % theFlow.m_nPageSize;
  TraceNote("the image matches but the information record holds other bytes: its own page is erased");
  UnitHolds& holds = found->holds;
  holds.eraseSent = true;
  holds.erasedFrom = page;
  holds.imageEnd = holds.writtenTo = theFlow.m_nStartAddr + ((imageBytes + 3) & ~DWORD{3});
  found->recordReadBack = false;
  if (theFlow.ErasePages(page, 1) == 1) return;
  TraceNote("the unit did not erase the record's page: the image's last page is erased and written again");
  book->MarkNotGoodFrom(book->Pages() - 1);
}

}  // namespace

bool StaleWouldPass(const std::vector<BYTE>& lastAnswer, const BYTE* expected, size_t count) {
  const size_t common = std::min(lastAnswer.size(), count);
  return common > 0 && std::memcmp(lastAnswer.data(), expected, common) == 0;
}

PreReadEnd ComparePreRead(IDownloadView* view, const RoundPlan& plan, const LinkHealth& since) {
  DownloadFindings& found = *plan.found;
  const std::vector<BYTE>& image = *plan.image;
  CPageBook* book = plan.book;
  const auto StillRunning = [&plan] { return plan.running->load() == 1; };
  Comparison comparison(image, *plan.print, *plan.running);
  size_t differsAt = 0;
  const Step step = comparison.Run(view, &differsAt);
  if (step == Step::kAborted || !StillRunning()) return PreReadEnd::kAborted;
  if (step == Step::kNoAnswer) {
    TraceNote("a read got no answer that came alone while the unit was compared: the whole image is written");
    // A unit that restarted meanwhile answers its enter request again.
    if (theFlow.EnterIap() == 1) return PreReadEnd::kCompared;
    if (!StillRunning()) return PreReadEnd::kAborted;
    view->SetStatusText(kTextCheckLink);
    found.Fail(RoundStep::kLink, "the unit stopped answering while it was compared with the image, before anything was erased");
    return PreReadEnd::kLost;
  }
  if (step == Step::kTrouble || theFlow.m_health.TroubleSince(since)) {
    TraceNote("the link misbehaved while the unit was compared: the whole image is written");
    return PreReadEnd::kCompared;
  }
  const DWORD differs = theFlow.m_nStartAddr + static_cast<DWORD>(differsAt);
  found.flashCompared = true;
  found.imageHeld = step == Step::kSame;
  if (step == Step::kDiffers) {
    book->MarkGoodBefore(book->PageOf(differs));
  } else {
    book->MarkGoodBefore(book->Pages());
    // Every byte came alone and matched: that is the read-back of an image
    // nothing will be written over.
    found.imageReadBack = true;
    found.imageCompared = true;
    found.foreignAtProof = theFlow.m_health.foreignAnswers;
    if (found.readBackWhy.empty()) found.readBackWhy = "the unit's flash was compared with the image before writing";
    ClearOtherRecord(*plan.print, book, static_cast<uint32_t>(image.size()), &found);
  }
  found.pagesSkipped = book->FirstNotGood();
  if (found.pagesSkipped > 0) {
    TraceNote(("the unit's first " + std::to_string(found.pagesSkipped) + " pages hold the image already").c_str());
  }
  return StillRunning() ? PreReadEnd::kCompared : PreReadEnd::kAborted;
}
