// A TCP converter that frees its single session only a while after a
// close: the round after a dropped connection reconnects within its bound
// instead of failing at the first refused connect.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include <string>
#include <vector>

#include "cli/iap_cli.h"
#include "cli/json.h"
#include "sim/tcp_server.h"
#include "sim/unit.h"
#include "support/child_process.h"
#include "support/cli_run.h"
#include "support/download_run.h"
#include "support/temp_image.h"

namespace {

constexpr uint32_t kStart = 0x08004000;
constexpr uint32_t kInfo = 0x08003000;
// 47 pieces over three pages: frames 1 enter, 2 erase, 3 to 49 the pieces.
constexpr uint32_t kImageBytes = 3000;
constexpr uint32_t kDropAtFrame = 3 + 20;  // the piece at +0x500, on the second page

class LateSession : public ProcessGlobalsTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // A unit behind a converter that frees its session holdMs after a close,
  // which closes the connection once, mid-image; a download with rounds.
  CliResult Download(uint32_t holdMs, const char* rounds) {
    sim::UnitConfig config;
    config.faults[sim::Fault::kCloseLink] = sim::Trigger::AtFrames({kDropAtFrame});
    m_unit = std::make_unique<sim::Unit>(config);
    m_server = std::make_unique<sim::TcpServer>(*m_unit);
    m_server->SetLateSession(holdMs);
    std::string error;
    EXPECT_TRUE(m_server->Start("127.0.0.1", 0, &error)) << error;
    return RunCli({"--host", "127.0.0.1", "--tcp-port", std::to_string(m_server->Port()), "--json", "--rounds",
                   rounds, "download", m_image.path()});
  }
  void TearDown() override {
    if (m_server) m_server->Stop();
  }

  TempImage m_image{kImageBytes};
  std::unique_ptr<sim::Unit> m_unit;
  std::unique_ptr<sim::TcpServer> m_server;
};

TEST_P(LateSession, TheNextRoundWaitsForTheSessionAndCompletes) {
  const CliResult r = Download(GetParam(), "3");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(m_unit->ReadFlash(kStart, kImageBytes), m_image.bytes());
  EXPECT_EQ(m_unit->ReadFlash(kInfo, 8), RecordFor(kImageBytes));
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  EXPECT_EQ(v.at("outcome"), "Download Complete!");
  const Json& rounds = v.at("rounds");
  ASSERT_EQ(rounds.size(), 2u) << rounds.dump();
  EXPECT_EQ(rounds[0].at("ended"), "piece");
  EXPECT_EQ(rounds[1].at("ended"), "complete");
  EXPECT_EQ(rounds[1].at("from_address"), "0x08004400") << "the first page stays written";
  EXPECT_EQ(m_server->Connections(), 2u) << "one session per round";
}

INSTANTIATE_TEST_SUITE_P(HoldMs, LateSession, ::testing::Values(1200u, 2500u));

// One that never frees it within the bound: the round ends as "link" with
// the reason, instead of waiting on. (Its unit stays erased from the second
// page: the record is gone, so it stays in its bootloader.)
TEST_F(LateSession, ASessionThatNeverComesBackEndsTheRoundAsLink) {
  const CliResult r = Download(60000, "2");
  EXPECT_EQ(r.code, kExitNotConfirmed) << r.err;
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  const Json& rounds = v.at("rounds");
  ASSERT_EQ(rounds.size(), 2u) << rounds.dump();
  EXPECT_EQ(rounds[1].at("ended"), "link");
  EXPECT_NE(r.err.find("the link could not be opened again: connect to 127.0.0.1 port"), std::string::npos) << r.err;
  EXPECT_EQ(m_unit->ReadFlash(kInfo, 8), Bytes(8, 0xFF)) << "no record over a half image";
}

// Ctrl-C while the tool waits for the session: the wait ends as an abort,
// not as a link that never came back, and no connect follows.
TEST(LateSessionSignal, CtrlCWhileWaitingForTheSessionAborts) {
  constexpr int kLimitMs = 60000;
  sim::UnitConfig config;
  config.faults[sim::Fault::kCloseLink] = sim::Trigger::AtFrames({kDropAtFrame});
  sim::Unit unit(config);
  sim::TcpServer server(unit);
  server.SetLateSession(600000);
  std::string error;
  ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
  TempImage image(kImageBytes);
  ChildProcess tool;
  ASSERT_TRUE(tool.Start(LORVANE_IAP_PROGRAM, {"--host", "127.0.0.1", "--tcp-port", std::to_string(server.Port()),
                                               "--json", "download", image.path()}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
  while (tool.Err().find("lorvane-iap: round 2 of") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    tool.Pump(20);
  }
  ASSERT_NE(tool.Err().find("lorvane-iap: round 2 of"), std::string::npos) << tool.Err();
  tool.Pump(1000);  // into the tries to connect again
  ASSERT_EQ(kill(tool.Pid(), SIGINT), 0);
  EXPECT_EQ(tool.Wait(kLimitMs), 130) << tool.Err();
  const Json v = ParseJsonText(tool.Out());
  ASSERT_TRUE(v.is_object()) << tool.Out();
  ASSERT_EQ(v.at("rounds").size(), 2u) << tool.Out();
  EXPECT_EQ(v.at("rounds")[1].at("ended"), "aborted") << tool.Out();
  EXPECT_EQ(server.Connections(), 1u);
  server.Stop();
}

}  // namespace
