// What the link showed during a run of commands: everything that can leave
// an answer on the line that belongs to an earlier request.
//
// Write answers carry nothing that ties them to their request, so once any
// of these happened a later write may have been confirmed by an old answer;
// the download then reads the image back before it writes the record.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

// A command that was confirmed only after more than one attempt.
struct RepeatedCommand {
  BYTE code = 0;
  DWORD address = 0;  // of a write or read; 0 for the others
  int32_t attempts = 0;
};

struct LinkHealth {
  static constexpr int kRepeatsKept = 16;

  uint32_t repeatedCommands = 0;  // confirmed after more than one attempt
  uint32_t failedCommands = 0;    // every attempt used up without an answer
  uint32_t damagedAnswers = 0;    // bytes that were no frame with a correct check
  uint32_t staleAnswers = 0;      // answers skipped as belonging to another request
  uint32_t droppedBytes = 0;      // left on the line before a request, or behind an answer
  // Seen and counted, but not trouble: none of them can put a wrong byte in
  // the flash or confirm what was not done.
  uint32_t twinAnswers = 0;       // an answer again, byte for byte the one already taken for the same request
  uint32_t strayBytes = 0;        // noise (never AA) around a whole, correct frame
  // Trouble of its own: an answer to a request this download never sent
  // means a request was changed on the way, so nothing read before it is
  // proof any more.
  uint32_t foreignAnswers = 0;
  RepeatedCommand repeats[kRepeatsKept];  // the first ones, for reports

  bool Unclean() const {
    return repeatedCommands + failedCommands + damagedAnswers + staleAnswers + droppedBytes + foreignAnswers > 0;
  }
  void NoteRepeated(BYTE code, DWORD address, int32_t attempts) {
    if (repeatedCommands < kRepeatsKept) repeats[repeatedCommands] = RepeatedCommand{code, address, attempts};
    ++repeatedCommands;
  }
};

// What the link showed: "2 commands repeated, 0 failed, ...".
std::string HealthSummary(const LinkHealth& health);

// Why a download reads its image back: always (the default), or an unclean
// link (with what was seen); empty when neither.
std::string ReadBackReason(const LinkHealth& health, bool always);
