// Why a command the unit did not confirm failed, in words: from the last
// attempt the links made and the answer frame the channel kept. Pure.
#pragma once

#include <string>

#include "cli/trace_log.h"
#include "platform/win_types.h"

// The answer frame the channel holds after a command.
struct AnswerFrame {
  BYTE code = 0;
  BYTE length = 0;
  BYTE first = 0;  // the first payload byte: a status for erase and writes
};

// For a command with request code request: "the unit refused it (status
// 0x03)", "no answer after 3 attempts", ... expectedLength is the payload a
// confirming answer has (1 for a status, COUNT for a read).
std::string WhyNotConfirmed(BYTE request, BYTE expectedLength, const LastAttempt& last, const AnswerFrame& answer);

// A download that ended after its image was written without being
// confirmed: the step that failed ("record" or "exit"; empty when the
// last attempt was of neither) and why.
struct StepFailure {
  std::string step;
  std::string text;
};
StepFailure AfterImageFailure(const LastAttempt& last, const AnswerFrame& answer);
