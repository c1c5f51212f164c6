#include "protocol/download_round.h"

#include <cstring>

#include "link/trace.h"
#include "protocol/download_thread.h"
#include "protocol/erase_ranges.h"
#include "protocol/flow.h"
#include "protocol/verify_image.h"
#include "state/globals.h"
#include "util/pack.h"

namespace {

bool StillRunning() { return g_bRunning.load() == 1; }

// Anything the link showed since `before` that could have put an answer in
// the wrong place.
bool TroubleSince(const LinkHealth& before) {
  const LinkHealth& now = theFlow.m_health;
  return now.repeatedCommands != before.repeatedCommands || now.failedCommands != before.failedCommands ||
         now.damagedAnswers != before.damagedAnswers || now.staleAnswers != before.staleAnswers ||
         now.droppedBytes != before.droppedBytes;
}

// Step 0: wake the bootloader; false once every handshake failed or on abort.
bool Handshake(IDownloadView* view) {
  for (int failures = 0;;) {
    if (theFlow.EnterIap()) return true;
    SleepMs(kHandshakePauseMs);
    if (++failures >= kHandshakeTries) {
      view->SetStatusText(kTextCheckLink);
      g_downloadFindings.Fail("handshake", "");
      return false;
    }
    if (!StillRunning()) return false;
  }
}

// Step 1: the whole image's pages, or in a later round the pages from the
// first one not known good. A unit that refuses an erase that does not
// start at the image gets the whole image again in the next round. A large
// erase goes out in ranges that each fit one attempt's limit (up to 16
// pages in one request, as ever).
bool Erase(IDownloadView* view, const RoundPlan& plan, uint32_t fromPage, RoundReport* report) {
  CPageBook& book = *plan.book;
  const BYTE count = book.EraseCountFrom(fromPage);
  EraseStop stop;
  const EraseResult result =
      EraseRanges(view, PlanErase(book.PageAddress(fromPage), count, theFlow.m_nPageSize), &stop);
  if (result != EraseResult::kDone) {
    report->pagesErased = stop.pagesErased;
    if (stop.pagesErased > 0) {
      // The ranges confirmed before it are gone, the record with them.
      book.MarkNotGoodFrom(fromPage);
      g_downloadFindings.imageReadBack = false;
      g_downloadFindings.recordReadBack = false;
    }
    if (result == EraseResult::kAborted) return false;
    view->SetStatusText(kTextEraseError);
    g_downloadFindings.Fail("erase", "");
    report->failedAddress = stop.address;
    if (fromPage != 0) book.MarkNotGoodFrom(0);
    return false;
  }
  report->pagesErased = count;
  book.MarkNotGoodFrom(fromPage);
  // What was read back before is gone with the pages (and the record with them).
  g_downloadFindings.imageReadBack = false;
  g_downloadFindings.recordReadBack = false;
  return true;
}

enum class Outcome { kDone, kFailed, kAborted };

// Step 2: the image from a page on, in pieces of 64 bytes, each padded to
// whole words. A page whose pieces were all confirmed on a link that stayed
// clean since the round began is known good.
Outcome WritePieces(IDownloadView* view, const RoundPlan& plan, uint32_t fromPage, const LinkHealth& roundStart,
                    RoundReport* report) {
  const std::vector<BYTE>& image = *plan.image;
  CPageBook& book = *plan.book;
  const size_t pageBytes = theFlow.m_nPageSize;
  DWORD address = book.PageAddress(fromPage);
  BYTE piece[kPieceSize];
  for (size_t done = fromPage * pageBytes; done < image.size();) {
    const BYTE n = static_cast<BYTE>(image.size() - done < kPieceSize ? image.size() - done : kPieceSize);
    const BYTE length = static_cast<BYTE>((n + 3) & ~3);
    std::memcpy(piece, image.data() + done, n);
    std::memset(piece + n, 0, length - n);
    if (!theFlow.WriteChunk(address, piece, length)) {
      view->SetDlgItemText(kIdcStatus, kTextWriteError);
      g_downloadFindings.Fail("piece", "");
      report->failedAddress = address;
      return Outcome::kFailed;
    }
    ++report->piecesWritten;
    done += n;
    address += length;
    if ((done % pageBytes == 0 || done == image.size()) && !TroubleSince(roundStart)) {
      book.MarkGood(static_cast<uint32_t>((done - 1) / pageBytes));
    }
    ShowProgress(view, static_cast<int32_t>(done), g_nFileSize.load());
    if (!StillRunning()) return Outcome::kAborted;
  }
  view->SetDlgItemText(kIdcStatus, kTextWriteFinished);
  return Outcome::kDone;
}

// The whole image read back; the pages before a difference are good, the
// page of the difference and those after it are written again next round.
bool ReadImageBack(IDownloadView* view, const RoundPlan& plan, RoundReport* report) {
  const std::vector<BYTE>& image = *plan.image;
  CPageBook& book = *plan.book;
  VerifyStop stop;
  switch (VerifyImage(view, image.data(), static_cast<int32_t>(image.size()), &stop)) {
    case VerifyResult::kSame:
      book.MarkGoodBefore(book.Pages());
      return true;
    case VerifyResult::kDiffers:
      book.MarkGoodBefore(book.PageOf(stop.address));
      book.MarkNotGoodFrom(book.PageOf(stop.address));
      break;
    case VerifyResult::kNoAnswer:
      book.MarkGoodBefore(book.PageOf(stop.address));
      break;
    case VerifyResult::kAborted:
      return false;
  }
  report->failedAddress = stop.address;
  return false;
}

// Whether the image must be read back now: always, unless skipping was
// asked for; then still on an unclean link, and after every later round
// that erased (a unit may have erased more than it was asked).
bool ReadBackNeeded(const RoundPlan& plan, bool erased) {
  if (g_downloadFindings.imageReadBack && !erased) return false;
  const bool always = g_bVerifyImage.load() == 1 || (erased && plan.round > 1);
  const std::string why = ReadBackReason(theFlow.m_health, always);
  if (why.empty()) return false;
  if (g_downloadFindings.readBackWhy.empty()) g_downloadFindings.readBackWhy = why;
  TraceNote(("reading the image back: " + why).c_str());
  return true;
}

// A record left by an earlier round: right, erased (to be written), or
// something else, which only an erase of the last page clears.
enum class RecordState { kRight, kErased, kOther, kUnread };

RecordState ReadRecordState() {
  BYTE expected[kRecordBytes];
  RecordBytes(theFlow.m_nStartAddr, theFlow.m_nImageSize, expected);
  BYTE actual[kRecordBytes];
  theFlow.SettleLine();
  if (!ReadTrusted(theFlow.m_nInfoAddr, actual, kRecordBytes)) return RecordState::kUnread;
  if (std::memcmp(actual, expected, kRecordBytes) == 0) return RecordState::kRight;
  const BYTE erased[kRecordBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return std::memcmp(actual, erased, kRecordBytes) == 0 ? RecordState::kErased : RecordState::kOther;
}

// Step 3, first half: the record, written only over an image known to be
// right and then read back itself. Trouble on the link during the record
// makes everything read before it stale: the image and the record are read
// back again.
bool WriteRecord(IDownloadView* view, const RoundPlan& plan, RoundReport* report) {
  const std::vector<BYTE>& image = *plan.image;
  if (plan.round > 1) {
    // An earlier round may have written it already, and flash takes no
    // second write over it.
    switch (ReadRecordState()) {
      case RecordState::kRight:
        g_downloadFindings.recordReadBack = true;
        return true;
      case RecordState::kOther:
        view->SetStatusText(kTextRecordError);
        g_downloadFindings.Fail("record", "the information record holds other bytes: the last page is erased and "
                                          "written again, which clears it");
        plan.book->MarkNotGoodFrom(plan.book->Pages() == 0 ? 0 : plan.book->Pages() - 1);
        return false;
      case RecordState::kErased:
      case RecordState::kUnread:
        break;
    }
  }
  const LinkHealth before = theFlow.m_health;
  if (!theFlow.WriteInfo()) {
    VerifyStop stop;
    // A write answer that belonged to the last piece may have been taken
    // for the record's: see whether the image is whole before blaming it.
    if (!g_downloadFindings.imageReadBack &&
        DiagnoseRecordFailure(view, image.data(), static_cast<int32_t>(image.size()), &stop)) {
      plan.book->MarkNotGoodFrom(plan.book->PageOf(stop.address));
      report->failedAddress = stop.address;
      return false;
    }
    view->SetStatusText(kTextRecordError);
    g_downloadFindings.Fail("record", "");
    return false;
  }
  if (!VerifyRecord(view)) return false;
  if (!TroubleSince(before)) return true;
  TraceNote("the link misbehaved during the record: the image and the record are read back again");
  g_downloadFindings.imageReadBack = false;
  g_downloadFindings.recordReadBack = false;
  if (g_downloadFindings.readBackWhy.empty()) g_downloadFindings.readBackWhy = ReadBackReason(theFlow.m_health, false);
  return ReadImageBack(view, plan, report) && VerifyRecord(view);
}

// Step 3, second half: the exit. What was read back before it cannot be
// read again once the unit has left, so trouble during the exit leaves
// nothing proven after it.
bool LeaveBootloader(IDownloadView* view) {
  // A late answer to the record's read must not meet the exit.
  theFlow.SettleLineIfUnclean();
  const LinkHealth before = theFlow.m_health;
  if (!theFlow.ExitIap()) {
    view->SetStatusText(kTextExitError);
    g_downloadFindings.Fail("exit", "");
    return false;
  }
  if (TroubleSince(before)) {
    view->SetStatusText(kTextExitUnclean);
    g_downloadFindings.Fail("exit", "the unit confirmed leaving its bootloader, but the link misbehaved during the "
                                    "exit (" + HealthSummary(theFlow.m_health) + ")");
    return false;
  }
  view->SetDlgItemText(kIdcStatus, kTextDownloadComplete);
  return true;
}

bool Ended(RoundReport* report, const char* how) {
  report->ended = how;
  return false;
}

}  // namespace

bool RunRound(IDownloadView* view, const RoundPlan& plan, RoundReport* report) {
  CPageBook& book = *plan.book;
  const uint32_t fromPage = book.FirstNotGood();
  report->fromAddress = book.PageAddress(fromPage);
  if (!Handshake(view)) return Ended(report, StillRunning() ? "handshake" : "aborted");
  if (!StillRunning()) return Ended(report, "aborted");
  const LinkHealth roundStart = theFlow.m_health;
  const bool erase = fromPage < book.Pages() || (book.Pages() == 0 && plan.round == 1);
  if (erase && !Erase(view, plan, fromPage, report)) return Ended(report, StillRunning() ? "erase" : "aborted");
  if (!StillRunning()) return Ended(report, "aborted");
  if (erase) {
    const Outcome written = WritePieces(view, plan, fromPage, roundStart, report);
    if (written != Outcome::kDone) return Ended(report, written == Outcome::kAborted ? "aborted" : "piece");
    if (!StillRunning()) return Ended(report, "aborted");
  }
  // A flash that differs from the file must never get the record that
  // makes the bootloader start it.
  if (ReadBackNeeded(plan, erase) && !ReadImageBack(view, plan, report)) {
    return Ended(report, StillRunning() ? g_downloadFindings.failedStep.c_str() : "aborted");
  }
  if (!WriteRecord(view, plan, report)) return Ended(report, g_downloadFindings.failedStep.c_str());
  // Without the read-back the record may have been the first to show that
  // the link misbehaved: the image is read back after all.
  if (ReadBackNeeded(plan, false) && !ReadImageBack(view, plan, report)) {
    return Ended(report, g_downloadFindings.failedStep.c_str());
  }
  // No abort check from here: the record without the exit would leave the
  // unit waiting in its bootloader for nothing.
  if (!LeaveBootloader(view)) return Ended(report, "exit");
  report->ended = "complete";
  return true;
}
