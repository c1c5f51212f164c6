/*
 * Maps each round step to a fixed word through a switch; the strings are literals, so callers must
 * not free them.
 */
#include "protocol/round_step.h"

const char* StepText(RoundStep step) {
  switch (step) {
    case RoundStep::kNone:
      return "";
    case RoundStep::kHandshake:
      return "handshake";
    case RoundStep::kProbe:
      return "probe";
    case RoundStep::kUnit:
      return "unit";
    case RoundStep::kErase:
      return "erase";
    case RoundStep::kPiece:
      return "piece";
    case RoundStep::kLink:
      return "link";
    case RoundStep::kReadBack:
      return "read-back";
    case RoundStep::kRecord:
      return "record";
    case RoundStep::kExit:
      return "exit";
    case RoundStep::kComplete:
      return "complete";
    case RoundStep::kAborted:
      return "aborted";
  }
  // Reached only by a value outside the enumerators, which gives the same empty text as kNone.
  return "";
}
