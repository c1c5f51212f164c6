#include "app/download_words.h"

#include <cstdio>

const char* StepText(DownloadStep step) {
  switch (step) {
    case DownloadStep::kWaking: return "正在唤醒 Bootloader...";
    case DownloadStep::kErasing: return "正在擦除...";
    case DownloadStep::kWriting: return "下载中...";
    case DownloadStep::kVerifying: return nullptr;
    case DownloadStep::kRecord: return "正在写入信息记录...";
    case DownloadStep::kLeaving: return "正在退出 Bootloader...";
  }
  return nullptr;
}

std::string JobLine(DownloadStep step, int32_t percent, int32_t imageBytes, uint32_t elapsedMs) {
  if (imageBytes <= 0 || elapsedMs == 0) return std::string();
  const int64_t size = imageBytes;
  const int64_t inStep = size * (percent < 0 ? 0 : percent > 100 ? 100 : percent) / 100;
  int64_t done = 0;
  switch (step) {
    case DownloadStep::kWriting: done = inStep; break;
    case DownloadStep::kVerifying: done = size + inStep; break;
    default: return std::string();
  }
  if (done <= 0) return std::string();
  const int64_t left = 2 * size - done;
  const double bytesPerSecond = static_cast<double>(done) * 1000.0 / elapsedMs;
  const int64_t secondsLeft = static_cast<int64_t>(static_cast<double>(left) / bytesPerSecond + 0.999);
  char text[96];
  std::snprintf(text, sizeof text, "%.1f KB/s，剩余约 %lld 秒", bytesPerSecond / 1024.0,
                static_cast<long long>(secondsLeft));
  return text;
}

std::string RoundStatus(int32_t round, uint32_t fromAddress, const std::string& text) {
  if (round <= 1) return text;
  char head[64];
  std::snprintf(head, sizeof head, "第 %d 轮，从 0x%08X 继续", static_cast<int>(round),
                static_cast<unsigned>(fromAddress));
  return text.empty() ? std::string(head) : std::string(head) + "：" + text;
}

std::string RoundsTaken(size_t rounds) {
  if (rounds <= 1) return std::string();
  return "（共 " + std::to_string(rounds) + " 轮）";
}

namespace {
constexpr const char* kCheckLine = "请检查线缆、电源和波特率";
constexpr const char* kLinkDropped = "连接已断开，请重新打开串口或重新连接天线后再下载";

std::string Where(uint32_t address) {
  if (address == 0) return std::string();
  char text[24];
  std::snprintf(text, sizeof text, "（0x%08X）", static_cast<unsigned>(address));
  return text;
}

// What the unit did with a command the step sent.
std::string Answered(const FailureFacts& facts, const char* what) {
  switch (facts.last) {
    case LastAnswer::kRefused: return std::string("设备拒绝") + what + Where(facts.address) + "，请重新下载";
    case LastAnswer::kNoAnswer:
      return std::string("设备对") + what + Where(facts.address) + "无应答，" + kCheckLine + "后重新下载";
    case LastAnswer::kDamaged:
      return std::string("设备的应答已损坏") + Where(facts.address) + "，请检查线缆和波特率后重新下载";
    case LastAnswer::kLinkFailed: return kLinkDropped;
    case LastAnswer::kNone: break;
  }
  return std::string();
}
}  // namespace

std::string FailureAdvice(const FailureFacts& facts) {
  if (facts.last == LastAnswer::kLinkFailed) return kLinkDropped;
  if (facts.step == "handshake") {
    if (!facts.anyBytesBack) return std::string("设备没有应答，") + kCheckLine;
    return "收到数据但不是应答：设备可能正在运行程序，请重启设备后再试";
  }
  if (facts.step == "erase") return Answered(facts, "擦除");
  if (facts.step == "piece") return Answered(facts, "写入");
  if (facts.step == "record") return Answered(facts, "写入信息记录");
  if (facts.step == "exit") return Answered(facts, "退出 Bootloader");
  if (facts.step == "link") return kLinkDropped;
  return std::string();
}

std::string ConnectAdvice(ConnectFailure kind, int32_t limitMs) {
  switch (kind) {
    case ConnectFailure::kRefused: return "对方拒绝连接，请检查端口号（默认 8899）和设备的网络服务";
    case ConnectFailure::kTimedOut:
      return std::to_string(limitMs / 1000) + " 秒内无应答，请检查设备电源、网线和 IP 地址";
    case ConnectFailure::kUnreachable: return "网络不可达，请检查本机网络和设备 IP 地址";
    case ConnectFailure::kNone:
    case ConnectFailure::kOther: break;
  }
  return "请检查 IP 地址、端口号和设备电源";
}
