// Rounds of one download: a round that fails after the unit answered does
// not end the download while rounds are left. The next one opens the link
// again, wakes the bootloader and goes on from the first page not known
// good. The window makes one round; the command-line tool asks for more and
// gives the job the link reopener that makes them possible.
#pragma once

#include <string>

#include "platform/win_types.h"
#include "protocol/round_step.h"

struct RoundReport {
  int32_t round = 0;
  DWORD fromAddress = 0;      // where the round began to erase and write (the image's end: nothing to write)
  RoundStep ended = RoundStep::kNone;  // kComplete, kAborted, or the step that failed: kPiece is a piece not
                              // confirmed or found wrong by the read-back, kReadBack a read without an answer,
                              // kProbe a unit that cannot read (refused before the erase), kUnit another unit
                              // behind the link's name
  DWORD failedAddress = 0;    // of the piece or the read that failed
  uint32_t piecesWritten = 0;
  uint32_t pagesErased = 0;
  double seconds = 0;
};

// Opens the link of a job again, the way it was opened: implemented by
// app/ (app/link_reopener.h) for the serial port and for TCP. Called on the
// job's thread between rounds.
class ILinkReopener {
 public:
  virtual ~ILinkReopener() = default;
  // Closes the link, lets the line settle and opens it again; false when it
  // cannot be opened (then that round ends as RoundStep::kLink) or the job
  // was stopped meanwhile.
  virtual bool Reopen() = 0;
  // The name the link is opened by ("COM3", "/dev/ttyUSB0", "192.0.2.7:8899"),
  // for the reason given when another unit answers behind it.
  virtual std::string Name() const = 0;
};

// Told of each round that another one follows: round `failed` ended as its
// report says (detail: why, when the job found that out itself); round
// `next` goes on from fromAddress. Called on the job's thread, before the link is reopened.
class IRoundObserver {
 public:
  virtual ~IRoundObserver() = default;
  virtual void NextRound(const RoundReport& failed, const std::string& detail, int32_t next,
                         DWORD fromAddress) = 0;
};

constexpr int32_t kMostRounds = 10;
