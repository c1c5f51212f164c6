// The steps a round of a download (or of a read of the unit) ends at. Their
// texts are what the reports, the JSON summary and the CSV print: scripts
// and files read them, so they never change.
#pragma once

enum class RoundStep {
  kNone,       // no step failed (yet)
  kHandshake,  // the bootloader did not answer its enter request
  kProbe,      // the unit cannot read: refused before the erase
  kUnit,       // another unit answers behind the link's name
  kErase,
  kPiece,      // a piece not confirmed, or found wrong by the read-back
  kLink,       // the link could not be opened again, or the unit stopped answering
  kReadBack,   // a read got no answer
  kRecord,
  kExit,
  kComplete,
  kAborted,
};

// "handshake", "probe", ..., "complete", "aborted"; "" for kNone.
const char* StepText(RoundStep step);
