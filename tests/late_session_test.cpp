// A TCP converter that frees its single session only a while after a
// close: the round after a dropped connection reconnects within its bound
// instead of failing at the first refused connect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/iap_cli.h"
#include "cli/json.h"
#include "sim/tcp_server.h"
#include "sim/unit.h"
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

}  // namespace
