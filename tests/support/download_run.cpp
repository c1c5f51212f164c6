/*
 * Runs one download into a simulated unit and judges the flash against the status text it ended
 * with. RunDownload starts the link, selects the image and waits for the worker before it takes
 * the findings and last status from its view. ExpectNoFalseSuccess compares the flash at kStart
 * with the image and the eight bytes at kInfo with RecordFor.
 */
#include "support/download_run.h"

#include <gtest/gtest.h>

#include "app/download_control.h"
#include "app/image_choice.h"
#include "protocol/download_thread.h"
#include "protocol/flow.h"
#include "state/globals.h"
#include "support/recording_view.h"

namespace {
constexpr DWORD kStart = 0x08004000;
constexpr DWORD kInfo = 0x08003000;
constexpr DWORD kWorkerLimitMs = 120000;
}  // namespace

Bytes RecordFor(uint32_t size) {
  Bytes r;
  for (uint32_t v : {kStart, size}) {
    // Low byte first: a size of 0x1234 gives 00 40 00 08 34 12 00 00.
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return r;
}

void ChooseImage(const TempImage& file) { SelectImage(file.path(), static_cast<int32_t>(file.bytes().size())); }

std::string RunDownload(SimLink* link, TestLink kind, const TempImage& image, DownloadFindings* found,
                        bool readBackAlways) {
  EXPECT_TRUE(link->Start(kind).ok);
  ChooseImage(image);
  RecordingView view;
  DownloadJob job = DefaultDownloadJob(&view);
  job.readBackAlways = readBackAlways;
  EXPECT_EQ(StartDownloadWorker(job), WorkerStart::kStarted);
  EXPECT_TRUE(WaitForWorker(kWorkerLimitMs));
  if (found != nullptr) *found = view.Findings();
  return view.LastStatus();
}

void ExpectNoFalseSuccess(sim::Unit& unit, const TempImage& image, const std::string& status) {
  const uint32_t size = static_cast<uint32_t>(image.bytes().size());
  const bool imageThere = unit.ReadFlash(kStart, size) == image.bytes();
  const Bytes record = unit.ReadFlash(kInfo, 8);
  const bool recordRight = record == RecordFor(size);
  const bool recordErased = record == Bytes(8, 0xFF);
  if (status == kTextDownloadComplete) {
    EXPECT_TRUE(imageThere) << "success claimed, but flash differs from the image";
    EXPECT_TRUE(recordRight) << "success claimed, but the record is wrong";
  } else {
    // After a failure either one is enough: eight 0xFF bytes at kInfo, or the whole image at
    // kStart.
    EXPECT_TRUE(recordErased || imageThere) << "failure \"" << status << "\" left a record over an image that is not in flash";
  }
}
