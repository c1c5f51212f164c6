#include "protocol/download_thread.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/globals.h"
#include "link/trace.h"
#include "platform/file_io.h"
#include "protocol/flow.h"
#include "protocol/verify_image.h"
#include "util/pack.h"

static_assert(kMaxImageSize == 261119, "the too-large text names the limit");

namespace {

bool StillRunning() { return g_bRunning.load() == 1; }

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

// The whole image, read before the link is used: a file that cannot be
// read, or no longer has the size it was chosen with, must fail before
// anything on the unit is erased.
bool ReadImage(IDownloadView* view, std::vector<BYTE>* image) {
  if (g_bFileSelected.load() != 1) return true;
  g_pFile = platform::OpenFileUtf8(g_strFilePath.c_str(), "rb");
  if (g_pFile == nullptr) {
    view->SetStatusText(kTextImageUnreadable);
    return false;
  }
  // One byte more than expected shows a file that grew.
  image->resize(static_cast<size_t>(theFlow.m_nImageSize) + 1);
  const size_t got = std::fread(image->data(), 1, image->size(), g_pFile);
  const bool failed = std::ferror(g_pFile) != 0;
  std::fclose(g_pFile);
  g_pFile = nullptr;
  if (failed) {
    view->SetStatusText(kTextImageUnreadable);
    return false;
  }
  if (got != theFlow.m_nImageSize) {
    // The erase and the record are made for the chosen size.
    view->SetStatusText(kTextImageChanged);
    return false;
  }
  image->resize(got);
  return true;
}

enum class WriteOutcome { kFinished, kFailed, kAborted };

// Step 2: the image in pieces of 64 bytes, each padded to whole words.
WriteOutcome WriteImage(IDownloadView* view, const std::vector<BYTE>& image) {
  DWORD address = theFlow.m_nStartAddr;
  BYTE piece[kPieceSize];
  for (size_t done = 0; done < image.size();) {
    const BYTE n = static_cast<BYTE>(image.size() - done < kPieceSize ? image.size() - done : kPieceSize);
    const BYTE length = static_cast<BYTE>((n + 3) & ~3);
    std::memcpy(piece, image.data() + done, n);
    std::memset(piece + n, 0, length - n);
    done += n;
    if (!theFlow.WriteChunk(address, piece, length)) {
      view->SetDlgItemText(kIdcStatus, kTextWriteError);
      g_downloadFindings.Fail("write", "");
      return WriteOutcome::kFailed;
    }
    address += length;
    ShowProgress(view, static_cast<int32_t>(done), g_nFileSize.load());
    if (!StillRunning()) return WriteOutcome::kAborted;
  }
  view->SetDlgItemText(kIdcStatus, kTextWriteFinished);
  return WriteOutcome::kFinished;
}

// Reads the image back when it must be: always unless skipping was asked
// for, and then still once the link misbehaved. False when it differs, got
// no answer or was aborted.
bool ProveImageIfNeeded(IDownloadView* view, const std::vector<BYTE>& image) {
  if (g_downloadFindings.imageReadBack) return true;
  const std::string why = ReadBackReason(theFlow.m_health, g_bVerifyImage.load() == 1);
  if (why.empty()) return true;
  if (g_downloadFindings.readBackWhy.empty()) g_downloadFindings.readBackWhy = why;
  TraceNote(("reading the image back: " + why).c_str());
  return VerifyImage(view, image.data(), static_cast<int32_t>(image.size()));
}

// Anything the link showed since `before` that could have put an answer in
// the wrong place.
bool TroubleSince(const LinkHealth& before) {
  const LinkHealth& now = theFlow.m_health;
  return now.repeatedCommands != before.repeatedCommands || now.failedCommands != before.failedCommands ||
         now.damagedAnswers != before.damagedAnswers || now.staleAnswers != before.staleAnswers ||
         now.droppedBytes != before.droppedBytes;
}

// Step 3, first half: the record, written only over an image known to be
// right and then read back itself. Trouble on the link during the record
// makes everything read before it stale: the image and the record are read
// back again.
bool WriteRecord(IDownloadView* view, const std::vector<BYTE>& image) {
  const LinkHealth before = theFlow.m_health;
  if (!theFlow.WriteInfo()) {
    // A write answer that belonged to the last piece may have been taken
    // for the record's: see whether the image is whole before blaming it.
    g_downloadFindings.Fail("record", "");
    if (!g_downloadFindings.imageReadBack) DiagnoseRecordFailure(view, image.data(), static_cast<int32_t>(image.size()));
    return false;
  }
  if (!VerifyRecord(view)) return false;
  if (!TroubleSince(before)) return true;
  TraceNote("the link misbehaved during the record: the image and the record are read back again");
  g_downloadFindings.imageReadBack = false;
  g_downloadFindings.recordReadBack = false;
  if (g_downloadFindings.readBackWhy.empty()) g_downloadFindings.readBackWhy = ReadBackReason(theFlow.m_health, false);
  return VerifyImage(view, image.data(), static_cast<int32_t>(image.size())) && VerifyRecord(view);
}

// Step 3, second half: the exit. What was read back before it cannot be
// read again once the unit has left, so trouble during the exit leaves
// nothing proven after it.
void LeaveBootloader(IDownloadView* view) {
  // A late answer to the record's read must not meet the exit.
  theFlow.SettleLine();
  const LinkHealth before = theFlow.m_health;
  if (!theFlow.ExitIap()) {
    g_downloadFindings.Fail("exit", "");
    return;
  }
  if (TroubleSince(before)) {
    view->SetStatusText(kTextExitUnclean);
    g_downloadFindings.Fail("exit", "the unit confirmed leaving its bootloader, but the link misbehaved during the exit "
                                    "(" + HealthSummary(theFlow.m_health) + ")");
    return;
  }
  view->SetDlgItemText(kIdcStatus, kTextDownloadComplete);
}

// Steps 0 to 3; each returns to here, which checks for an abort in between.
void RunSteps(IDownloadView* view) {
  theFlow.ResetHealth();
  g_downloadFindings = DownloadFindings();
  if (!StillRunning()) return;
  if (theFlow.m_nImageSize > kMaxImageSize) {
    view->SetStatusText(kTextImageTooLarge);
    return;
  }
  std::vector<BYTE> image;
  if (!ReadImage(view, &image)) return;
  if (!Handshake(view)) return;
  if (!StillRunning()) return;
  if (!theFlow.EraseImage()) {
    view->SetStatusText(kTextEraseError);
    g_downloadFindings.Fail("erase", "");
    return;
  }
  if (!StillRunning() || WriteImage(view, image) != WriteOutcome::kFinished) return;
  if (!StillRunning()) return;
  // A flash that differs from the file must never get the record that
  // makes the bootloader start it.
  if (!ProveImageIfNeeded(view, image)) return;
  if (!WriteRecord(view, image)) return;
  // Without the read-back the record may have been the first to show that
  // the link misbehaved: the image is read back after all.
  if (!ProveImageIfNeeded(view, image)) return;
  // No abort check from here: the record without the exit would leave the
  // unit waiting in its bootloader for nothing.
  LeaveBootloader(view);
}

}  // namespace

void ShowProgress(IDownloadView* view, int32_t done, int32_t total) {
  const int32_t percent = DownloadPercent(done, total);
  char text[16];
  std::snprintf(text, sizeof text, " %d", percent);
  view->SetProgressPos(percent);
  view->SetDlgItemText(kIdcPercent, text);
}

std::string HealthSummary(const LinkHealth& health) {
  char text[160];
  std::snprintf(text, sizeof text,
                "%u commands repeated, %u failed, %u damaged answers, %u stale answers skipped, %u bytes dropped",
                health.repeatedCommands, health.failedCommands, health.damagedAnswers, health.staleAnswers,
                health.droppedBytes);
  return text;
}

std::string ReadBackReason(const LinkHealth& health, bool always) {
  if (always) return "every download is read back";
  if (!health.Unclean()) return "";
  return "the link was unclean (" + HealthSummary(health) + ")";
}

int32_t DownloadPercent(int32_t sent, int32_t total) {
  if (total <= 0) return 100;
  const int64_t percent = static_cast<int64_t>(sent) * 100 / total;
  if (percent < 0) return 0;
  return percent > 100 ? 100 : static_cast<int32_t>(percent);
}

DWORD DownloadThread(LPVOID param) {
  auto* view = static_cast<IDownloadView*>(param);
  if (view == nullptr) return static_cast<DWORD>(-1);
  RunSteps(view);
  g_bRunning.store(0);
  return 0;
}
