// lorvane-iap as a process of its own, stopped by signals in the middle of
// a download of an Intel HEX image.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/flow.h"
#include "sim/tcp_server.h"
#include "sim/unit.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/temp_image.h"

namespace {

// Downloads under AddressSanitizer on a busy machine: generous.
constexpr int kLimitMs = 120000;

// The bytes as Intel HEX from 0x08004000: 16 bytes a record.
std::string ToIhex(const Bytes& bytes) {
  auto record = [](uint8_t type, uint16_t address, const uint8_t* data, size_t count) {
    char text[64];
    uint8_t sum = static_cast<uint8_t>(count + (address >> 8) + (address & 0xFF) + type);
    std::string line;
    std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(count), address, type);
    line = text;
    for (size_t i = 0; i < count; ++i) {
      std::snprintf(text, sizeof text, "%02X", data[i]);
      line += text;
      sum = static_cast<uint8_t>(sum + data[i]);
    }
    std::snprintf(text, sizeof text, "%02X\n", static_cast<uint8_t>(-sum) & 0xFF);
    return line + text;
  };
  const uint8_t upper[] = {0x08, 0x00};
  std::string hex = record(0x04, 0, upper, 2);
  for (size_t at = 0; at < bytes.size(); at += 16) {
    const size_t count = bytes.size() - at < 16 ? bytes.size() - at : 16;
    hex += record(0x00, static_cast<uint16_t>(0x4000 + at), bytes.data() + at, count);
  }
  return hex + record(0x01, 0, nullptr, 0);
}

// Sets TMPDIR for the processes this test starts, and puts it back.
class ScopedTmpDir {
 public:
  explicit ScopedTmpDir(const std::string& dir) {
    const char* old = std::getenv("TMPDIR");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpDir() {
    if (m_had) {
      setenv("TMPDIR", m_old.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  std::string m_old;
  bool m_had = false;
};

TEST(ToolSignals, StopSignalsAbortLikeCtrlCAndNoTemporaryImageIsLeft) {
  struct Case {
    int signal;
    int code;  // -1: the signal ended the process
  };
  const Case cases[] = {{SIGINT, 130}, {SIGTERM, 130}, {SIGHUP, 130}, {SIGKILL, -1}};
  ScratchDir images;
  const std::string hexPath = images.Path() + "/fw.hex";
  std::ofstream(hexPath) << ToIhex(ImagePattern(24000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    sim::UnitConfig config;
    config.timing.writeMs = 10;  // about 4 s for the image
    sim::Unit unit(config);
    sim::TcpServer server(unit);
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
    ScratchDir tmp;
    ScopedTmpDir scopedTmp(tmp.Path());
    ChildProcess tool;
    ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM,
                           {"--host", "127.0.0.1", "--tcp-port", std::to_string(server.Port()), "download", hexPath}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    auto writes = [&unit] { return unit.GetCounters().framesByCode[kCmdWrite]; };
    while (writes() < 5 && std::chrono::steady_clock::now() < deadline) tool.Pump(20);
    ASSERT_GE(writes(), 5u) << tool.Err();
    ASSERT_EQ(kill(tool.Pid(), c.signal), 0);
    const int code = tool.Wait(kLimitMs);
    ASSERT_FALSE(tool.Killed()) << tool.Err();
    EXPECT_EQ(code, c.code) << tool.Err();
    if (c.code == 130) {
      EXPECT_NE(tool.Out().find("已终止...\n断开连接成功\n"), std::string::npos) << tool.Out();
      EXPECT_LT(writes(), 24000u / 64) << "stopped at its next check, long before the end";
    }
    EXPECT_EQ(tmp.Names(), std::vector<std::string>()) << "the converted image leaves no file behind";
    server.Stop();
  }
}

// Outside a download too a stop signal ends the command as Ctrl-C ends a
// download: the link closed, the JSON summary given, status 130. The unit
// never answers, so `enter` would go on repeating for seconds.
TEST(ToolSignals, StopSignalsEndASingleCommandWithTheLinkClosedAndJson) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    sim::UnitConfig config;
    config.faults[sim::Fault::kDropAnswer] = sim::Trigger::Always();
    sim::Unit unit(config);
    sim::TcpServer server(unit);
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
    ChildProcess tool;
    ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM,
                           {"--json", "--host", "127.0.0.1", "--tcp-port", std::to_string(server.Port()), "enter"}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    auto enters = [&unit] { return unit.GetCounters().framesByCode[kCmdEnterIap]; };
    while (enters() < 2 && std::chrono::steady_clock::now() < deadline) tool.Pump(20);
    ASSERT_GE(enters(), 2u) << tool.Err();
    ASSERT_EQ(kill(tool.Pid(), signal), 0);
    const int code = tool.Wait(kLimitMs);
    ASSERT_FALSE(tool.Killed()) << tool.Err();
    EXPECT_EQ(code, 130) << tool.Err();
    // The texts in their order; an English meaning may follow each.
    const size_t aborted = tool.Err().find("已终止...\n");
    ASSERT_NE(aborted, std::string::npos) << tool.Err();
    EXPECT_NE(tool.Err().find("\n断开连接成功\n", aborted), std::string::npos) << tool.Err();
    EXPECT_NE(tool.Out().find("\"exit_code\":130"), std::string::npos) << tool.Out();
    EXPECT_LT(enters(), 11u * 5u) << "stopped long before every try was made";
    server.Stop();
  }
}

}  // namespace
