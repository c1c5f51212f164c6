// A download as a value: everything one download is given, and RunDownload,
// which carries it out on the caller's thread and returns what it found.
// DownloadThread runs one with the window's defaults; the
// command-line tool builds one with its rounds, read-back choice and link
// reopener.
#pragma once

#include <atomic>

#include "link/trace.h"
#include "platform/win_types.h"
#include "protocol/download_findings.h"
#include "protocol/download_rounds.h"
#include "protocol/download_view.h"

struct DownloadJob {
  IDownloadView* view = nullptr;  // the status texts and the progress
  int32_t rounds = 1;             // 1 to kMostRounds; more than one only with a reopener
  bool readBackAlways = true;     // false reads the image back only on an unclean link (the record always)
  // The first round compares the unit's flash with the image and erases and
  // writes only from the first page that differs (the command-line tool's
  // download, protocol/pre_read.h); false erases and writes it all.
  bool writeOnlyDiffers = false;
  ILinkReopener* reopener = nullptr;  // opens the link again between rounds; null makes one round
  IRoundObserver* observer = nullptr; // told when a round is followed by another; may be null
  // Sees every byte and attempt while the job runs, in place of whatever
  // sink was installed (and put back after); null leaves that one.
  ITraceSink* trace = nullptr;
  // The abort flag: the job goes on while it holds 1 and stops at its next
  // check once it is cleared. Null takes g_bRunning, the window's.
  const std::atomic<BYTE>* running = nullptr;
};

// The job DownloadThread runs: the window's view, one round, the image
// always read back, no reopener, g_bRunning as the abort flag.
DownloadJob DefaultDownloadJob(IDownloadView* view);

// Runs the job to its end (all its rounds, or an abort, or a failure no
// round can mend) and returns its findings, the link's health with them.
// Leaves the abort flag as it was; needs the link open and the image chosen
// (g_strFilePath, g_nFileSize, theFlow.m_nImageSize).
DownloadFindings RunDownload(const DownloadJob& job);
