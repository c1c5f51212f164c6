#include "cli/failure_detail.h"

#include <cstdio>

#include "protocol/flow.h"

namespace {
std::string Hex(BYTE value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}
}  // namespace

std::string WhyNotConfirmed(BYTE request, BYTE expectedLength, const LastAttempt& last, const AnswerFrame& answer) {
  // The last attempt may belong to an earlier request; without this test its outcome would be
  // blamed on this one.
  if (!last.any || last.code != request) return "the request was not sent";
  const std::string attempts = std::to_string(last.attempt) + (last.attempt == 1 ? " attempt" : " attempts");
  switch (last.outcome) {
    case TraceOutcome::kStale:  // never an attempt's end: the trace keeps the end that follows
    case TraceOutcome::kTimeOut:
      // Skipped answers show that the unit does talk, so this case is told apart from plain
      // silence.
      if (last.staleSkipped > 0) {
        return "only answers of another code or length (" + std::to_string(last.staleSkipped) +
               " skipped as belonging to other requests) after " + attempts;
      }
      return "no answer after " + attempts;
    case TraceOutcome::kDamaged: return "only damaged answers after " + attempts;
    case TraceOutcome::kLinkFailed: return "the link failed while sending the request";
    case TraceOutcome::kAnswer: break;
  }
  // From here on the attempt did end in an answer. The code is compared first, because length and
  // status mean nothing in an answer to another request.
  if (!AnswerCodeMatches(answer.code, request)) return "the unit answered with code " + Hex(answer.code);
  // A status byte alone where data was asked for, or a status other than
  // 0 where one was: the unit said no.
  if (answer.length == 1 && (expectedLength != 1 || answer.first != 0)) {
    return "the unit refused it (status " + Hex(answer.first) + ")";
  }
  // Lengths that fit no refusal end here: 12 bytes for a read of 16, or an empty answer where one
  // status byte was due.
  return "the unit answered " + std::to_string(answer.length) + " bytes instead of " + std::to_string(expectedLength);
}

namespace {
// Leaving the bootloader is confirmed by an empty answer, hence the expected length 0: a single
// byte back, even 0, then reads as a refusal. The record is a write and expects one status byte.
std::string AfterImageFailureOf(BYTE code, const LastAttempt& last, const AnswerFrame& answer) {
  if (code == kCmdExitIap) {
    return "the information record was written, but the unit did not confirm leaving its bootloader: " +
           WhyNotConfirmed(kCmdExitIap, 0, last, answer);
  }
  return "the unit did not take the information record: " + WhyNotConfirmed(kCmdWrite, 1, last, answer);
}
}  // namespace


std::string RoundFailure(const std::string& step, DWORD address, const std::string& workerDetail,
                         const LastAttempt& last, const AnswerFrame& answer, int32_t serialBaud) {
  if (!workerDetail.empty()) return workerDetail;
  char at[16];
  std::snprintf(at, sizeof at, "0x%08X", static_cast<unsigned>(address));
  if (step == "piece") return "the piece at " + std::string(at) + " was not confirmed: " + WhyNotConfirmed(kCmdWrite, 1, last, answer);
  if (step == "erase") return "the erase from " + std::string(at) + " was not confirmed: " + WhyNotConfirmed(kCmdErase, 1, last, answer);
  if (step == "handshake") return "the bootloader did not answer the wake-up: " + WhatCameBack(last, serialBaud);
  if (step == "link") return "the link could not be opened again";
  if (step == "record") return AfterImageFailureOf(kCmdWrite, last, answer);
  if (step == "exit") return AfterImageFailureOf(kCmdExitIap, last, answer);
  return step;
}

std::string WhatCameBack(const LastAttempt& last, int32_t serialBaud) {
  if (last.received == 0) {
    return "nothing at all came back (check that the unit is on, the cable or address, and the port and rate)";
  }
  const std::string rate = serialBaud > 0 ? "the baud rate (now " + std::to_string(serialBaud) + ")"
                                          : "the baud rate of the unit's serial-to-network converter";
  return "bytes came back but none was an answer: check " + rate +
         ", then whether the unit runs its application (which ignores the wake bytes: restart it and try again)";
}

std::string ConnectFailureReason(ConnectFailure kind, const std::string& host, int32_t port, int32_t limitMs) {
  const std::string where = host + " port " + std::to_string(port);
  switch (kind) {
    case ConnectFailure::kRefused:
      return "connect to " + where + " refused: the host answered but nothing listens on that port; check the "
             "port (default 8899) and that the unit's TCP server is on";
    // Whole seconds by integer division: a limit of 3500 ms is told as 3 s.
    case ConnectFailure::kTimedOut:
      return "no answer from " + where + " within " + std::to_string(limitMs / 1000) +
             " s: check that the unit is on and on this network, and its address";
    case ConnectFailure::kUnreachable:
      return "network unreachable for " + host + ": no route from this computer to it; check this computer's "
             "network connection and the unit's address";
    case ConnectFailure::kNone:
    case ConnectFailure::kOther: break;
  }
  // Reached by the two kinds that break out of the switch, so the result is never empty.
  return "could not connect to " + where +
         "; check that the unit is on and reachable and that the port is right (default 8899)";
}
