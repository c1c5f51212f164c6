// Why a command the unit did not confirm failed, in words: from the last
// attempt the links made and the answer frame the channel kept. Pure.
#pragma once

#include <string>

#include "cli/trace_log.h"
#include "platform/connect_failure.h"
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

// Why a download's round ended at its step ("piece", "erase", ...; see
// RoundReport), at the address it names: "the piece at 0x08004400 was not
// confirmed: no answer after 3 attempts". workerDetail, when the worker
// found the reason itself, is used as it is. serialBaud: the serial line's
// rate, 0 on TCP.
std::string RoundFailure(const std::string& step, DWORD address, const std::string& workerDetail,
                         const LastAttempt& last, const AnswerFrame& answer, int32_t serialBaud);

// What a failed TCP connect means and what to do: refused, no answer within
// the limit (limitMs), network unreachable; other failures in general words.
std::string ConnectFailureReason(ConnectFailure kind, const std::string& host, int32_t port, int32_t limitMs);

// For a request that got no answer: whether any byte came back at all, to
// tell a silent line from a unit that talks but does not answer (one in its
// application ignores the wake bytes and the requests). Bytes that are no
// answer are most often a wrong baud rate, so that comes first: the serial
// line's (serialBaud), or on TCP (serialBaud 0) the converter's.
std::string WhatCameBack(const LastAttempt& last, int32_t serialBaud);
