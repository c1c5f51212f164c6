#include "protocol/download_thread.h"

#include <cstdio>
#include <cstring>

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
      return false;
    }
    if (!StillRunning()) return false;
  }
}

void ShowProgress(IDownloadView* view, int32_t sent) {
  const int32_t percent = DownloadPercent(sent, g_nFileSize.load());
  char text[16];
  std::snprintf(text, sizeof text, " %d", percent);
  view->SetProgressPos(percent);
  view->SetDlgItemText(kIdcPercent, text);
}

enum class WriteOutcome { kFinished, kFailed, kAborted };

// Sends the open image in pieces; the caller closes the stream.
WriteOutcome SendPieces(IDownloadView* view) {
  DWORD address = theFlow.m_nStartAddr;
  int32_t sent = 0;
  BYTE piece[kPieceSize];
  for (;;) {
    const size_t got = std::fread(piece, 1, sizeof piece, g_pFile);
    // Stopping on an empty read (not on the end-of-file mark before reading)
    // keeps an image of a whole number of pieces from sending an empty one.
    if (got == 0) break;
    const BYTE n = static_cast<BYTE>(got);
    const BYTE length = static_cast<BYTE>((n + 3) & ~3);
    std::memset(piece + n, 0, length - n);
    sent += n;
    if (static_cast<DWORD>(sent) > theFlow.m_nImageSize) {
      // Bytes beyond the chosen size would land on pages that were not erased.
      view->SetStatusText(kTextImageChanged);
      return WriteOutcome::kFailed;
    }
    if (!theFlow.WriteChunk(address, piece, length)) {
      view->SetDlgItemText(kIdcStatus, kTextWriteError);
      return WriteOutcome::kFailed;
    }
    address += length;
    ShowProgress(view, sent);
    if (!StillRunning()) return WriteOutcome::kAborted;
  }
  if (std::ferror(g_pFile)) {
    // A read that failed part-way must not pass for the end of the image.
    view->SetStatusText(kTextImageUnreadable);
    return WriteOutcome::kFailed;
  }
  if (static_cast<DWORD>(sent) != theFlow.m_nImageSize) {
    // The record would claim bytes that were never written.
    view->SetStatusText(kTextImageChanged);
    return WriteOutcome::kFailed;
  }
  return WriteOutcome::kFinished;
}

// Step 2: the image in pieces of 64 bytes, each padded to whole words.
WriteOutcome WriteImage(IDownloadView* view) {
  if (g_bFileSelected.load() == 1) {
    g_pFile = platform::OpenFileUtf8(g_strFilePath.c_str(), "rb");
    if (g_pFile == nullptr) {
      view->SetStatusText(kTextImageUnreadable);
      return WriteOutcome::kFailed;
    }
    const WriteOutcome outcome = SendPieces(view);
    std::fclose(g_pFile);
    g_pFile = nullptr;
    if (outcome != WriteOutcome::kFinished) return outcome;
  }
  view->SetDlgItemText(kIdcStatus, kTextWriteFinished);
  return WriteOutcome::kFinished;
}

// Steps 0 to 3; each returns to here, which checks for an abort in between.
void RunSteps(IDownloadView* view) {
  theFlow.ResetHealth();
  g_strReadBackWhy.clear();
  if (!StillRunning()) return;
  if (theFlow.m_nImageSize > kMaxImageSize) {
    view->SetStatusText(kTextImageTooLarge);
    return;
  }
  if (!Handshake(view)) return;
  if (!StillRunning()) return;
  if (!theFlow.EraseImage()) {
    view->SetStatusText(kTextEraseError);
    return;
  }
  if (!StillRunning() || WriteImage(view) != WriteOutcome::kFinished) return;
  if (!StillRunning()) return;
  // A flash that differs from the file must never get the record that makes
  // the bootloader start it. A clean link sends nothing more than before.
  g_strReadBackWhy = ReadBackReason(theFlow.m_health, g_bVerifyImage.load() == 1);
  if (!g_strReadBackWhy.empty()) {
    TraceNote(("reading the image back: " + g_strReadBackWhy).c_str());
    if (!VerifyImage(view)) return;
  }
  // No abort check between the two: the record without the exit would leave
  // the unit waiting in its bootloader for nothing.
  if (theFlow.WriteInfo() && theFlow.ExitIap()) view->SetDlgItemText(kIdcStatus, kTextDownloadComplete);
}

}  // namespace

std::string ReadBackReason(const LinkHealth& health, bool asked) {
  if (asked) return "asked for (--verify)";
  if (!health.Unclean()) return "";
  char text[192];
  std::snprintf(text, sizeof text,
                "the link was unclean (%u commands repeated, %u failed, %u damaged answers, %u stale answers "
                "skipped, %u bytes dropped)",
                health.repeatedCommands, health.failedCommands, health.damagedAnswers, health.staleAnswers,
                health.droppedBytes);
  return text;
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
