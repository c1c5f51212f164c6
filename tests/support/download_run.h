// One download by the worker into the simulated unit, and the one property
// that matters on a gantry: success means the image and its record are in
// flash, and a failure never leaves a record over an image that is not.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "protocol/download_findings.h"
#include "support/sim_link.h"
#include "support/temp_image.h"

// Reads a download makes before its first erase (the record, the start of
// the first page: the probe), and again after every reopen (the check that
// the unit is the same one).
constexpr uint32_t kProbeReads = 2;
// Frames the unit takes before the first piece of a download: the enter,
// the probe's reads and the erase.
constexpr uint32_t kFramesBeforePieces = 2 + kProbeReads;

// The record a download writes for an image at 0x08004000.
Bytes RecordFor(uint32_t size);

// Chooses the image as the window does when a file is picked.
void ChooseImage(const TempImage& file);

// Starts the link, runs the worker to its end; returns the last status, and
// the worker's findings in *found when it is given. readBackAlways false
// is the tool's --no-verify.
std::string RunDownload(SimLink* link, TestLink kind, const TempImage& image, DownloadFindings* found = nullptr,
                        bool readBackAlways = true);

void ExpectNoFalseSuccess(sim::Unit& unit, const TempImage& image, const std::string& status);

// "Tcp_FirstPieceLostNext": the link, then the case's own name.
template <typename Case>
std::string LinkAndCaseName(const ::testing::TestParamInfo<std::tuple<TestLink, Case>>& info) {
  return std::string(TestLinkName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
}
