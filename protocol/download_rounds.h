// Rounds of one download: a round that fails after the unit answered does
// not end the download while rounds are left. The next one opens the link
// again, wakes the bootloader and goes on from the first page not known
// good. The window makes one round; the command-line tool sets more and
// gives the hooks that reopen its link.
#pragma once

#include <atomic>
#include <string>

#include "platform/win_types.h"

struct RoundReport {
  int32_t round = 0;
  DWORD fromAddress = 0;      // where the round began to erase and write (the image's end: nothing to write)
  std::string ended;          // "complete", "aborted", or the step that failed: "handshake", "erase", "piece"
                              // (not confirmed, or found wrong by the read-back), "link", "read-back" (a read
                              // got no answer), "record", "exit", "probe" (the unit cannot read: refused before
                              // the erase), "unit" (another unit answers behind the link's name)
  DWORD failedAddress = 0;    // of the piece or the read that failed
  uint32_t piecesWritten = 0;
  uint32_t pagesErased = 0;
  double seconds = 0;
};

class IRoundHooks {
 public:
  virtual ~IRoundHooks() = default;
  // Round `failed` ended as its report says; round `next` goes on from
  // fromAddress. Called on the worker's thread, before the link is reopened.
  virtual void NextRound(const RoundReport& failed, int32_t next, DWORD fromAddress) = 0;
  // Closes the link, lets the line settle and opens it again; false when it
  // cannot be opened (then that round ends as "link").
  virtual bool ReopenLink() = 0;
  // The name the link is opened by, for the reason given when another unit
  // answers behind it.
  virtual std::string LinkName() const { return "the link"; }
};

constexpr int32_t kMostRounds = 10;

// Rounds a download may make, 1 to 10; 1 (the window's) is a single pass.
extern std::atomic<int32_t> g_nDownloadRounds;
// The hooks of the front end that allows more than one round; without them
// a download makes one round whatever g_nDownloadRounds says.
extern IRoundHooks* g_pRoundHooks;
