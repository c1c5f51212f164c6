// Writing only what differs: before its first erase a download reads the
// image's range from its start and leaves alone the pages that already
// hold the image, up to the first one that differs. Only reads whose answer
// came alone and matched count; anything else the link does meanwhile
// makes the whole image be written.
#pragma once

#include <vector>

#include "platform/win_types.h"
#include "protocol/download_round.h"
#include "protocol/download_view.h"
#include "protocol/link_health.h"

constexpr const char* kTextComparing = "Comparing with the unit...";
// Said after "Download Complete!" when nothing had to be erased or written.
constexpr const char* kTextAlreadyCurrent =
    "The unit already held the image and its record: nothing was erased or written.";

enum class PreReadEnd {
  kCompared,  // the book holds the pages proven equal (none after trouble)
  kLost,      // the unit stopped answering: nothing was erased; the status and findings say so
  kAborted,
};

// Goes on from the probe's reads in the plan's print: compares the image
// with the flash from its start, marks the pages before the first
// difference good in the plan's book and counts them in its findings'
// pagesSkipped. When every page matches, the findings hold the image as
// read back, and a record that is neither right nor erased has its own page
// erased (or, on a unit that refuses that, the image's last page is left to
// be erased and written again). `since`: the link's health when the probe
// began.
PreReadEnd ComparePreRead(IDownloadView* view, const RoundPlan& plan, const LinkHealth& since);

// A stale answer (the last answer again, cut to the count) would pass for
// the expected bytes: their common part is equal. Pure.
bool StaleWouldPass(const std::vector<BYTE>& lastAnswer, const BYTE* expected, size_t count);
