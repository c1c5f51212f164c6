// The window's words for a download: image identity on choice, the rate and
// time left over the whole job, and the reason and next step of a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/attempt_watch.h"
#include "app/download_words.h"
#include "app/image_identity.h"
#include "protocol/flow.h"
#include "util/sha256.h"

namespace {

TEST(ImageIdentity, PagesAreTheEraseCountAndLimitsAreTheDownloads) {
  struct Case {
    size_t size;
    bool ok;
    int32_t pages;
  };
  // The erase asks for size / 1024 + 1 pages (flow::EraseImage).
  const Case cases[] = {{1, true, 1}, {1023, true, 1}, {1024, true, 2}, {1025, true, 2},
                        {kMaxImageSize, true, 255}, {kMaxImageSize + 1, false, 0}, {0, false, 0}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes(c.size, 0x5A);
    const ImageIdentity identity = DescribeImage(bytes);
    EXPECT_EQ(identity.ok, c.ok) << c.size;
    EXPECT_EQ(identity.pages, c.pages) << c.size;
    if (c.ok) {
      EXPECT_EQ(identity.sha256, Sha256Hex(bytes.data(), bytes.size()));
      EXPECT_EQ(ImageIdentityLabel(identity), std::to_string(c.pages) + " 页  SHA-256 " + identity.sha256.substr(0, 16));
    } else {
      EXPECT_NE(identity.refusal, nullptr);
      EXPECT_EQ(ImageIdentityLabel(identity), "");
    }
  }
  EXPECT_STREQ(DescribeImage({}).refusal, "下载文件为空，请重新选择");
  EXPECT_STREQ(DescribeImage(std::vector<uint8_t>(kMaxImageSize + 1)).refusal, "文件过大，不能超过261119字节");
  EXPECT_STREQ(DescribeImageFile("/nonexistent/fw.bin").refusal, "读取下载文件失败");
}

TEST(ImageIdentity, BinExtensionIgnoresCase) {
  for (const char* yes : {"fw.bin", "FW.BIN", "a/b.Bin", ".bIn"}) EXPECT_TRUE(HasBinExtension(yes)) << yes;
  for (const char* no : {"fw.hex", "bin", "fw.bin.txt", "fwbin", ""}) EXPECT_FALSE(HasBinExtension(no)) << no;
}

TEST(JobLine, CoversTheWriteAndTheReadBack) {
  struct Case {
    DownloadStep step;
    int32_t percent;
    int32_t bytes;
    uint32_t ms;
    const char* expected;
  };
  // 10240 bytes: the job is 20480 bytes moved.
  const Case cases[] = {
      {DownloadStep::kWriting, 50, 10240, 1000, "5.0 KB/s，剩余约 3 秒"},    // 5120 done, 15360 left
      {DownloadStep::kWriting, 100, 10240, 2000, "5.0 KB/s，剩余约 2 秒"},   // the write is half the job
      {DownloadStep::kVerifying, 50, 10240, 3000, "5.0 KB/s，剩余约 1 秒"},  // 15360 done
      {DownloadStep::kVerifying, 100, 10240, 4000, "5.0 KB/s，剩余约 0 秒"},
      {DownloadStep::kWriting, 0, 10240, 1000, ""},  // nothing moved yet: no rate to tell
      {DownloadStep::kErasing, 50, 10240, 1000, ""},
      {DownloadStep::kWriting, 50, 10240, 0, ""},
      {DownloadStep::kWriting, 50, 0, 1000, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JobLine(c.step, c.percent, c.bytes, c.ms), c.expected) << static_cast<int>(c.step) << " " << c.percent;
  }
}

TEST(FailureAdvice, TellsRefusedFromNoAnswerAndADroppedLink) {
  struct Case {
    const char* step;
    LastAnswer last;
    bool anyBytes;
    uint32_t address;
    const char* expected;
  };
  const Case cases[] = {
      {"handshake", LastAnswer::kNoAnswer, false, 0, "设备没有应答，请检查线缆、电源和波特率"},
      {"handshake", LastAnswer::kNoAnswer, true, 0, "收到数据但不是应答：设备可能正在运行程序，请重启设备后再试"},
      {"erase", LastAnswer::kRefused, true, 0x08004000, "设备拒绝擦除（0x08004000），请重新下载"},
      {"erase", LastAnswer::kNoAnswer, true, 0x08004000,
       "设备对擦除（0x08004000）无应答，请检查线缆、电源和波特率后重新下载"},
      {"piece", LastAnswer::kRefused, true, 0x08004400, "设备拒绝写入（0x08004400），请重新下载"},
      {"piece", LastAnswer::kDamaged, true, 0x08004400, "设备的应答已损坏（0x08004400），请检查线缆和波特率后重新下载"},
      {"piece", LastAnswer::kLinkFailed, true, 0x08004400, "连接已断开，请重新打开串口或重新连接天线后再下载"},
      {"record", LastAnswer::kRefused, true, 0, "设备拒绝写入信息记录，请重新下载"},
      {"exit", LastAnswer::kNoAnswer, true, 0, "设备对退出 Bootloader无应答，请检查线缆、电源和波特率后重新下载"},
      {"link", LastAnswer::kNone, true, 0, "连接已断开，请重新打开串口或重新连接天线后再下载"},
      {"", LastAnswer::kNone, true, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureAdvice({c.step, c.last, c.anyBytes, c.address}), c.expected) << c.step;
  }
}

TEST(FailureAdvice, ConnectRefusedIsNotNoAnswer) {
  EXPECT_EQ(ConnectAdvice(ConnectFailure::kRefused, 21000), "对方拒绝连接，请检查端口号（默认 8899）和设备的网络服务");
  EXPECT_EQ(ConnectAdvice(ConnectFailure::kTimedOut, 21000), "21 秒内无应答，请检查设备电源、网线和 IP 地址");
  EXPECT_NE(ConnectAdvice(ConnectFailure::kUnreachable, 21000), ConnectAdvice(ConnectFailure::kOther, 21000));
}

TEST(AttemptWatch, KeepsTheLastAttemptsEndAndWhetherBytesCameBack) {
  CAttemptWatch watch;
  EXPECT_EQ(watch.Last(), LastAnswer::kNone);
  EXPECT_FALSE(watch.AnyBytesBack());
  const BYTE byte = 0xAA;
  watch.Bytes(TraceLink::kTcp, TraceDirection::kSent, &byte, 1);
  EXPECT_FALSE(watch.AnyBytesBack());
  watch.Bytes(TraceLink::kTcp, TraceDirection::kReceived, &byte, 1);
  EXPECT_TRUE(watch.AnyBytesBack());
  watch.Attempt(0x32, 1, TraceOutcome::kTimeOut);
  EXPECT_EQ(watch.Last(), LastAnswer::kNoAnswer);
  // A stale answer skipped is no attempt's end.
  watch.Attempt(0x32, 2, TraceOutcome::kAnswer);
  watch.Attempt(0x32, 2, TraceOutcome::kStale);
  EXPECT_EQ(watch.Last(), LastAnswer::kRefused);
  watch.Attempt(0x32, 3, TraceOutcome::kLinkFailed);
  EXPECT_EQ(watch.Last(), LastAnswer::kLinkFailed);
  watch.Reset();
  EXPECT_EQ(watch.Last(), LastAnswer::kNone);
  EXPECT_FALSE(watch.AnyBytesBack());
}

}  // namespace
