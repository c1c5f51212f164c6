// What the window says about a download, in the window's Chinese: the name
// of each step, the rate and time left over the whole job, and for every
// failure a reason and a next step. Pure functions, so the choice of words
// is tested without a window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/connect_failure.h"
#include "protocol/download_view.h"

// The status text a step starts with; null for the read-back, whose text
// ("Verifying...") the worker sets itself.
const char* StepText(DownloadStep step);

// "12.5 KB/s，剩余约 8 秒" once bytes have moved: the job is the write and
// the read-back of imageBytes each, so the write of a whole image is half of
// it. percent is the bar's position within the current step. Empty before
// the first byte moved or for steps without bytes.
std::string JobLine(DownloadStep step, int32_t percent, int32_t imageBytes, uint32_t elapsedMs);

// A worker's status text during round `round` (from 1) of a download that
// went on from fromAddress: "第 2 轮，从 0x08004400 继续：正在擦除...". The
// first round's texts stand as they are.
std::string RoundStatus(int32_t round, uint32_t fromAddress, const std::string& text);

// After the final text of a download that took more than one round: how
// many it took, "（共 2 轮）"; empty for a single round.
std::string RoundsTaken(size_t rounds);

// How the last command attempt of a failed step ended.
enum class LastAnswer {
  kNone,        // no attempt seen
  kRefused,     // the unit answered, and said no
  kNoAnswer,    // nothing (or nothing whole) within the limit
  kDamaged,     // bytes came, but no frame with a correct check
  kLinkFailed,  // the request could not be sent: the link dropped
};

struct FailureFacts {
  std::string step;  // DownloadFindings::failedStep: "handshake", "erase", "piece", ...
  LastAnswer last = LastAnswer::kNone;
  bool anyBytesBack = false;  // whether the unit sent anything at all during the download
  uint32_t address = 0;       // of the failed piece or erase, 0 when unknown
};

// The reason and the next step, to follow the worker's own status text
// ("Write Error!", "擦除错误", ...): "设备无应答，请检查线缆、电源和波特率".
// Empty when there is nothing to add.
std::string FailureAdvice(const FailureFacts& facts);

// Why a connect failed and what to do, after "连接天线失败".
std::string ConnectAdvice(ConnectFailure kind, int32_t limitMs);
