#include "protocol/download_round.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/trace.h"
#include "protocol/download_texts.h"
#include "protocol/progress.h"
#include "protocol/erase_ranges.h"
#include "protocol/flow.h"
#include "protocol/verify_image.h"
#include "state/globals.h"
#include "util/pack.h"

namespace {

// Times the probe reads, with a wake of the bootloader between, before a
// unit that answers its enter request but no read is refused.
constexpr int kProbeLooks = 3;
// Comparisons of the image that answers to requests never sent may spoil
// before the read-back gives up.
constexpr int kForeignPasses = 3;
constexpr const char* kTextForeignAnswers =
    "answers kept coming to requests this download never sent: the image could not be proven";

bool StillRunning(const RoundPlan& plan) { return plan.running->load() == 1; }

// Anything the link showed since `before` that could have put an answer in
// the wrong place.
bool TroubleSince(const LinkHealth& before) {
  const LinkHealth& now = theFlow.m_health;
  return now.repeatedCommands != before.repeatedCommands || now.failedCommands != before.failedCommands ||
         now.damagedAnswers != before.damagedAnswers || now.staleAnswers != before.staleAnswers ||
         now.droppedBytes != before.droppedBytes || now.foreignAnswers != before.foreignAnswers;
}

// Ends the round on an abort seen during or right after `step`: nothing
// more goes to the unit, neither a record nor an exit.
bool Aborted(const RoundPlan& plan, RoundReport* report, RoundStep step) {
  report->ended = RoundStep::kAborted;
  if (plan.found->abortedStep == RoundStep::kNone) plan.found->abortedStep = step;
  return false;
}

bool Ended(RoundReport* report, RoundStep how) {
  report->ended = how;
  return false;
}

// Bytes of the first page that fit none of what the same unit could hold
// there now: what it held before the download, the image (its pieces
// padded with zeros) or the erased state.
size_t FitNone(const std::vector<BYTE>& now, const std::vector<BYTE>& before, const std::vector<BYTE>& image) {
  size_t misfits = 0;
  for (size_t i = 0; i < now.size(); ++i) {
    const BYTE imageByte = i < image.size() ? image[i] : BYTE{0};
    if (now[i] != 0xFF && now[i] != imageByte && (i >= before.size() || now[i] != before[i])) ++misfits;
  }
  return misfits;
}

enum class Outcome { kDone, kFailed, kAborted };

// Before the first erase: what the unit holds, read once. A bootloader that
// cannot read, or answers reads in another shape, could not have the image
// proven either: it is refused while it still holds its old application.
// Only a unit that never gives a read answer of the right shape, and
// answers its enter request between the tries, is refused. One whose
// answers came late or in company reads: the round ends as a bad link's,
// with nothing erased, and the next one probes again. One that answers
// nothing any more lost its link.
Outcome Probe(IDownloadView* view, const RoundPlan& plan) {
  UnitPrint& print = *plan.print;
  const DWORD pageBytes = theFlow.m_nPageSize;
  const BYTE piece = PieceForLink();
  print.firstPage.assign(pageBytes < piece ? pageBytes : piece, 0);
  bool answered = false;
  for (int look = 1;; ++look) {
    const bool read =
        ReadTrusted(theFlow.m_nInfoAddr, print.record, kRecordBytes, &answered) && StillRunning(plan) &&
        ReadTrusted(theFlow.m_nStartAddr, print.firstPage.data(), static_cast<BYTE>(print.firstPage.size()), &answered);
    if (!StillRunning(plan)) return Outcome::kAborted;
    if (read) {
      print.taken = true;
      return Outcome::kDone;
    }
    const bool answers = theFlow.EnterIap() == 1;
    if (!StillRunning(plan)) return Outcome::kAborted;
    if (!answers) {
      view->SetStatusText(kTextCheckLink);
      plan.found->Fail(RoundStep::kLink, "the unit stopped answering while it was probed, before anything was erased");
      return Outcome::kFailed;
    }
    if (look >= kProbeLooks) break;
    TraceNote("the probe's reads got no answer that could be trusted, but the unit answers its enter request: "
              "read again");
  }
  if (answered) {
    view->SetStatusText(kTextCheckLink);
    plan.found->Fail(RoundStep::kLink, "the unit's reads got no answer that came alone while it was probed, before "
                                    "anything was erased");
    return Outcome::kFailed;
  }
  view->SetStatusText(kTextNoReads);
  plan.found->Fail(RoundStep::kProbe, kTextNoReads);
  return Outcome::kFailed;
}

// After a reopen, before anything is erased or written: the unit must be
// the one this download began on. Another one behind the same name runs an
// application of its own, whose bytes are neither the image's, nor erased,
// nor those the first unit held. A difference is read again before it
// counts.
Outcome CheckSameUnit(IDownloadView* view, const RoundPlan& plan) {
  const UnitPrint& print = *plan.print;
  if (!print.taken) return Outcome::kDone;
  const bool erased = plan.found->holds.eraseSent;
  std::vector<BYTE> page(print.firstPage.size());
  BYTE record[kRecordBytes];
  bool other = false;
  for (int look = 0; look < 2; ++look) {
    theFlow.SettleLineIfUnclean();
    const bool read = ReadTrusted(theFlow.m_nStartAddr, page.data(), static_cast<BYTE>(page.size())) &&
                      ReadTrusted(theFlow.m_nInfoAddr, record, kRecordBytes);
    if (!StillRunning(plan)) return Outcome::kAborted;
    if (!read) {
      char text[96];
      std::snprintf(text, sizeof text, "the unit did not confirm reading 0x%08X after the link was opened again",
                    static_cast<unsigned>(theFlow.m_nStartAddr));
      view->SetStatusText(("Verify Error: " + std::string(text)).c_str());
      plan.found->Fail(RoundStep::kReadBack, text);
      return Outcome::kFailed;
    }
    // Untouched, the unit holds exactly what the probe read; once erased,
    // a few bytes stored wrong must not make it another unit.
    other = erased ? FitNone(page, print.firstPage, *plan.image) > page.size() / 4
                   : page != print.firstPage || std::memcmp(record, print.record, kRecordBytes) != 0;
    if (!other) return Outcome::kDone;
    TraceNote("the first page reads as another unit's: it is read again");
  }
  const std::string why = "the unit behind " + plan.linkName + " is not the one this download began on";
  view->SetStatusText(why.c_str());
  plan.found->Fail(RoundStep::kUnit, why + ": nothing was erased or written on it");
  return Outcome::kFailed;
}


// Step 0: wake the bootloader; false once every handshake failed or on abort.
bool Handshake(IDownloadView* view, const RoundPlan& plan) {
  view->StepStarted(DownloadStep::kWaking);
  for (int failures = 0;;) {
    if (theFlow.EnterIap()) return true;
    SleepMs(kHandshakePauseMs);
    // Stopped during the last try: the abort is the outcome, not the link.
    if (!StillRunning(plan)) return false;
    if (++failures >= kHandshakeTries) {
      view->SetStatusText(kTextCheckLink);
      plan.found->Fail(RoundStep::kHandshake, "");
      return false;
    }
  }
}

// Step 1: the whole image's pages, or in a later round the pages from the
// first one not known good. A unit that refuses an erase that does not
// start at the image gets the whole image again in the next round. A large
// erase goes out in ranges that each fit one attempt's limit (up to 16
// pages in one request, as ever).
bool Erase(IDownloadView* view, const RoundPlan& plan, uint32_t fromPage, RoundReport* report) {
  view->StepStarted(DownloadStep::kErasing);
  CPageBook& book = *plan.book;
  const BYTE count = book.EraseCountFrom(fromPage);
  UnitHolds& holds = plan.found->holds;
  holds.eraseSent = true;
  holds.erasedFrom = holds.writtenTo = book.PageAddress(fromPage);
  holds.imageEnd = theFlow.m_nStartAddr + ((static_cast<DWORD>(plan.image->size()) + 3) & ~DWORD{3});
  holds.recordSent = false;
  plan.found->imageCompared = false;
  const std::vector<EraseRange> ranges = PlanErase(book.PageAddress(fromPage), count, theFlow.m_nPageSize);
  EraseStop stop;
  const EraseResult result = EraseRanges(view, ranges, *plan.running, &stop);
  if (result != EraseResult::kDone) {
    // Once a range's request is out its pages may be gone, confirmed or not.
    report->pagesErased = stop.pagesErased;
    for (const EraseRange& r : ranges) {
      if (result == EraseResult::kFailed && r.address == stop.address) report->pagesErased += r.count;
    }
    if (report->pagesErased > 0) {
      // The ranges sent are gone, the record with them.
      book.MarkNotGoodFrom(fromPage);
      plan.found->imageReadBack = false;
      plan.found->recordReadBack = false;
    }
    if (fromPage != 0 && result == EraseResult::kFailed) book.MarkNotGoodFrom(0);
    if (result == EraseResult::kAborted || !StillRunning(plan)) return false;
    view->SetStatusText(kTextEraseError);
    plan.found->Fail(RoundStep::kErase, "");
    report->failedAddress = stop.address;
    return false;
  }
  report->pagesErased = count;
  book.MarkNotGoodFrom(fromPage);
  // What was read back before is gone with the pages (and the record with them).
  plan.found->imageReadBack = false;
  plan.found->recordReadBack = false;
  return true;
}

// Step 2: the image from a page on, in pieces of 64 bytes, each padded to
// whole words. A page whose pieces were all confirmed on a link that stayed
// clean since the round began is known good.
Outcome WritePieces(IDownloadView* view, const RoundPlan& plan, uint32_t fromPage, const LinkHealth& roundStart,
                    RoundReport* report) {
  const std::vector<BYTE>& image = *plan.image;
  CPageBook& book = *plan.book;
  const size_t pageBytes = theFlow.m_nPageSize;
  view->StepStarted(DownloadStep::kWriting);
  DWORD address = book.PageAddress(fromPage);
  BYTE piece[kPieceSize];
  for (size_t done = fromPage * pageBytes; done < image.size();) {
    const BYTE n = static_cast<BYTE>(image.size() - done < kPieceSize ? image.size() - done : kPieceSize);
    const BYTE length = static_cast<BYTE>((n + 3) & ~3);
    std::memcpy(piece, image.data() + done, n);
    std::memset(piece + n, 0, length - n);
    if (!theFlow.WriteChunk(address, piece, length)) {
      if (!StillRunning(plan)) return Outcome::kAborted;
      view->SetDlgItemText(kIdcStatus, kTextWriteError);
      plan.found->Fail(RoundStep::kPiece, "");
      report->failedAddress = address;
      return Outcome::kFailed;
    }
    ++report->piecesWritten;
    done += n;
    address += length;
    plan.found->holds.writtenTo = address;
    if ((done % pageBytes == 0 || done == image.size()) && !TroubleSince(roundStart)) {
      book.MarkGood(static_cast<uint32_t>((done - 1) / pageBytes));
    }
    ShowProgress(view, static_cast<int32_t>(done), g_nFileSize.load());
    if (!StillRunning(plan)) return Outcome::kAborted;
  }
  view->SetDlgItemText(kIdcStatus, kTextWriteFinished);
  return Outcome::kDone;
}

// The whole image read back; the pages before a difference are good, the
// page of the difference and those after it are written again next round.
// An answer to a request this download never sent during the comparison
// means a request was changed on its way: what was compared proves
// nothing, and the image is read again.
bool ReadImageBack(IDownloadView* view, const RoundPlan& plan, RoundReport* report) {
  const std::vector<BYTE>& image = *plan.image;
  CPageBook& book = *plan.book;
  VerifyStop stop;
  view->StepStarted(DownloadStep::kVerifying);
  VerifyResult result = VerifyResult::kSame;
  for (int pass = 0;; ++pass) {
    const uint32_t foreign = theFlow.m_health.foreignAnswers;
    result = VerifyImage(view, plan.found, *plan.running, image.data(), static_cast<int32_t>(image.size()), &stop);
    if (result != VerifyResult::kSame || theFlow.m_health.foreignAnswers == foreign) break;
    TaintReadBack(plan.found, "an answer came to a request this download never sent");
    if (!StillRunning(plan)) return false;
    if (pass + 1 >= kForeignPasses) {
      view->SetStatusText(("Verify Error: " + std::string(kTextForeignAnswers)).c_str());
      plan.found->Fail(RoundStep::kReadBack, kTextForeignAnswers);
      report->failedAddress = theFlow.m_nStartAddr;
      return false;
    }
  }
  if (result == VerifyResult::kSame || result == VerifyResult::kDiffers) plan.found->imageCompared = true;
  switch (result) {
    case VerifyResult::kSame:
      book.MarkGoodBefore(book.Pages());
      plan.found->imageTainted = false;
      plan.found->foreignAtProof = theFlow.m_health.foreignAnswers;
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
  if (plan.found->imageReadBack && theFlow.m_health.foreignAnswers != plan.found->foreignAtProof) {
    TaintReadBack(plan.found, "an answer came to a request this download never sent");
  }
  if (plan.found->imageReadBack && !erased) return false;
  const bool always = plan.readBackAlways || (erased && plan.round > 1) || plan.found->imageTainted;
  const std::string why = ReadBackReason(theFlow.m_health, always);
  if (why.empty()) return false;
  if (plan.found->readBackWhy.empty()) plan.found->readBackWhy = why;
  TraceNote(("reading the image back: " + why).c_str());
  return true;
}

// A record left by an earlier round: right, erased (to be written), or
// something else, which only an erase of the last page clears.
enum class RecordState { kRight, kErased, kOther, kUnread };

RecordState ReadRecordState(const RoundPlan& plan) {
  BYTE expected[kRecordBytes];
  RecordBytes(theFlow.m_nStartAddr, theFlow.m_nImageSize, expected);
  BYTE actual[kRecordBytes];
  theFlow.SettleLine();
  if (!StillRunning(plan) || !ReadTrusted(theFlow.m_nInfoAddr, actual, kRecordBytes)) return RecordState::kUnread;
  if (std::memcmp(actual, expected, kRecordBytes) == 0) return RecordState::kRight;
  const BYTE erased[kRecordBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return std::memcmp(actual, erased, kRecordBytes) == 0 ? RecordState::kErased : RecordState::kOther;
}

// A record that reads neither right nor erased (power lost while it was
// written) takes no second write over it. Its own page is erased first; a
// unit that refuses that gets the image's last page erased and written
// again in the next round, which clears the record on units that erase it
// with the image.
bool ClearRecordPage(IDownloadView* view, const RoundPlan& plan) {
  const DWORD page = theFlow.m_nInfoAddr - theFlow.m_nInfoAddr % theFlow.m_nPageSize;
  TraceNote("the information record holds other bytes: its own page is erased before it is written again");
  if (theFlow.ErasePages(page, 1) == 1) {
    plan.found->recordReadBack = false;
    return true;
  }
  if (!StillRunning(plan)) return false;
  view->SetStatusText(kTextRecordError);
  plan.found->Fail(RoundStep::kRecord, "the information record holds other bytes and the unit refused to erase its "
                                    "page: the image's last page is erased and written again, which clears the "
                                    "record only on a unit that erases it with the image");
  plan.book->MarkNotGoodFrom(plan.book->Pages() == 0 ? 0 : plan.book->Pages() - 1);
  return false;
}

// Step 3, first half: the record, written only over an image known to be
// right and then read back itself. Trouble on the link during the record
// makes everything read before it stale: the image and the record are read
// back again.
Outcome WriteRecord(IDownloadView* view, const RoundPlan& plan, RoundReport* report) {
  const std::vector<BYTE>& image = *plan.image;
  auto failed = [&plan] { return StillRunning(plan) ? Outcome::kFailed : Outcome::kAborted; };
  view->StepStarted(DownloadStep::kRecord);
  if (plan.round > 1) {
    // An earlier round may have written it already, and flash takes no
    // second write over it.
    const RecordState state = ReadRecordState(plan);
    if (!StillRunning(plan)) return Outcome::kAborted;
    switch (state) {
      case RecordState::kRight:
        plan.found->recordReadBack = true;
        return Outcome::kDone;
      case RecordState::kOther:
        if (!ClearRecordPage(view, plan)) return failed();
        break;
      case RecordState::kErased:
      case RecordState::kUnread:
        break;
    }
  }
  if (!StillRunning(plan)) return Outcome::kAborted;
  const LinkHealth before = theFlow.m_health;
  plan.found->holds.recordSent = true;
  if (!theFlow.WriteInfo()) {
    if (!StillRunning(plan)) return Outcome::kAborted;
    VerifyStop stop;
    // A write answer that belonged to the last piece may have been taken
    // for the record's: see whether the image is whole before blaming it.
    if (!plan.found->imageReadBack &&
        DiagnoseRecordFailure(view, plan.found, *plan.running, image.data(), static_cast<int32_t>(image.size()), &stop)) {
      plan.book->MarkNotGoodFrom(plan.book->PageOf(stop.address));
      report->failedAddress = stop.address;
      return Outcome::kFailed;
    }
    if (!StillRunning(plan)) return Outcome::kAborted;
    view->SetStatusText(kTextRecordError);
    plan.found->Fail(RoundStep::kRecord, "");
    return Outcome::kFailed;
  }
  if (!StillRunning(plan)) return Outcome::kAborted;
  if (!VerifyRecord(view, plan.found)) return failed();
  if (!TroubleSince(before)) return Outcome::kDone;
  TraceNote("the link misbehaved during the record: the image and the record are read back again");
  plan.found->imageReadBack = false;
  plan.found->recordReadBack = false;
  if (plan.found->readBackWhy.empty()) plan.found->readBackWhy = ReadBackReason(theFlow.m_health, false);
  if (!StillRunning(plan)) return Outcome::kAborted;
  if (!ReadImageBack(view, plan, report)) return failed();
  if (!StillRunning(plan)) return Outcome::kAborted;
  return VerifyRecord(view, plan.found) ? Outcome::kDone : failed();
}

// Step 3, second half: the exit. What was read back before it cannot be
// read again once the unit has left, so trouble during the exit leaves
// nothing proven after it.
Outcome LeaveBootloader(IDownloadView* view, const RoundPlan& plan) {
  view->StepStarted(DownloadStep::kLeaving);
  // A late answer to the record's read must not meet the exit.
  theFlow.SettleLineIfUnclean();
  // The operator who stops now may have chosen the wrong image.
  if (!StillRunning(plan)) return Outcome::kAborted;
  const LinkHealth before = theFlow.m_health;
  plan.found->holds.exitSent = true;
  if (!theFlow.ExitIap()) {
    view->SetStatusText(kTextExitError);
    plan.found->Fail(RoundStep::kExit, "");
    return Outcome::kFailed;
  }
  plan.found->holds.exitConfirmed = true;
  if (TroubleSince(before)) {
    view->SetStatusText(kTextExitUnclean);
    plan.found->Fail(RoundStep::kExit, "the unit confirmed leaving its bootloader, but the link misbehaved during the "
                                    "exit (" + HealthSummary(theFlow.m_health) + ")");
    return Outcome::kFailed;
  }
  view->SetDlgItemText(kIdcStatus, kTextDownloadComplete);
  return Outcome::kDone;
}

}  // namespace

bool RunRound(IDownloadView* view, const RoundPlan& plan, RoundReport* report) {
  CPageBook& book = *plan.book;
  const uint32_t fromPage = book.FirstNotGood();
  report->fromAddress = book.PageAddress(fromPage);
  if (!Handshake(view, plan)) return StillRunning(plan) ? Ended(report, RoundStep::kHandshake) : Aborted(plan, report, RoundStep::kHandshake);
  if (!StillRunning(plan)) return Aborted(plan, report, RoundStep::kHandshake);
  plan.found->holds.inBootloader = true;
  if (plan.round > 1) {
    const Outcome same = CheckSameUnit(view, plan);
    if (same == Outcome::kAborted) return Aborted(plan, report, RoundStep::kUnit);
    if (same == Outcome::kFailed) return Ended(report, plan.found->failedStep);
  }
  const LinkHealth roundStart = theFlow.m_health;
  const bool erase = fromPage < book.Pages() || (book.Pages() == 0 && plan.round == 1);
  if (erase && !plan.print->taken) {
    const Outcome probed = Probe(view, plan);
    if (probed == Outcome::kAborted) return Aborted(plan, report, RoundStep::kProbe);
    if (probed == Outcome::kFailed) return Ended(report, plan.found->failedStep);
  }
  if (!StillRunning(plan)) return Aborted(plan, report, erase ? RoundStep::kProbe : RoundStep::kUnit);
  if (erase && !Erase(view, plan, fromPage, report)) {
    return StillRunning(plan) ? Ended(report, RoundStep::kErase) : Aborted(plan, report, RoundStep::kErase);
  }
  if (!StillRunning(plan)) return Aborted(plan, report, RoundStep::kErase);
  if (erase) {
    const Outcome written = WritePieces(view, plan, fromPage, roundStart, report);
    if (written == Outcome::kAborted) return Aborted(plan, report, RoundStep::kPiece);
    if (written == Outcome::kFailed) return Ended(report, RoundStep::kPiece);
    if (!StillRunning(plan)) return Aborted(plan, report, RoundStep::kPiece);
  }
  // A flash that differs from the file must never get the record that
  // makes the bootloader start it.
  if (ReadBackNeeded(plan, erase) && !ReadImageBack(view, plan, report)) {
    return StillRunning(plan) ? Ended(report, plan.found->failedStep) : Aborted(plan, report, RoundStep::kReadBack);
  }
  if (!StillRunning(plan)) return Aborted(plan, report, RoundStep::kReadBack);
  const Outcome record = WriteRecord(view, plan, report);
  if (record == Outcome::kAborted) return Aborted(plan, report, RoundStep::kRecord);
  if (record == Outcome::kFailed) return Ended(report, plan.found->failedStep);
  // Without the read-back the record may have been the first to show that
  // the link misbehaved: the image is read back after all.
  if (ReadBackNeeded(plan, false) && !ReadImageBack(view, plan, report)) {
    return StillRunning(plan) ? Ended(report, plan.found->failedStep) : Aborted(plan, report, RoundStep::kReadBack);
  }
  // An abort holds until the end: no exit once the operator stopped.
  const Outcome left = LeaveBootloader(view, plan);
  if (left == Outcome::kAborted) return Aborted(plan, report, RoundStep::kExit);
  if (left == Outcome::kFailed) return Ended(report, RoundStep::kExit);
  report->ended = RoundStep::kComplete;
  return true;
}
