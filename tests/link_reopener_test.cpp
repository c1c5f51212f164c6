// The link a job is given to reopen between its rounds: the worst
// timelines of a reopen on both links. The link comes back only a while
// after the close (a re-plugged adapter behind the same name, a converter
// that frees its one session late), or never, and the operator stops the
// job while the reopen still waits for it.
#include "app/link_reopener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/link_control.h"
#include "sim/tcp_server.h"
#include "sim/unit.h"
#include "state/globals.h"
#include "support/process_globals.h"
#include "support/pty_pair.h"
#include "support/scratch_dir.h"
#include "support/sim_link.h"

namespace {

using testsupport::PtyPair;

// What the reopen told its front end, in order.
class RecordingWatch : public IReopenWatch {
 public:
  void Status(const char* text) override {
    texts.emplace_back(text);
    ++said;
  }
  void Reopened() override { ++reopened; }
  void GaveUp() override { ++gaveUp; }

  std::vector<std::string> texts;
  std::atomic<int> said{0};  // texts so far, readable from another thread
  int reopened = 0;
  int gaveUp = 0;
};

enum class Then {
  kBackLate,       // the link returns after a pause: the reopen takes it
  kNeverAbort,     // it never returns, and the operator stops the job meanwhile
};

struct Case {
  const char* name;
  TestLink link;
  Then then;
};

const Case kCases[] = {
    {"TcpSessionFreedLate", TestLink::kTcp, Then::kBackLate},
    {"TcpGoneStopped", TestLink::kTcp, Then::kNeverAbort},
    {"SerialReplugged", TestLink::kSerial, Then::kBackLate},
    {"SerialGoneStopped", TestLink::kSerial, Then::kNeverAbort},
};


// The far end of the link, which goes away and may come back behind the
// same name: a TCP server on one port, or a pseudo-terminal behind a
// symbolic link, as a by-id name of an adapter is.
class FarEnd {
 public:
  explicit FarEnd(TestLink link) : m_link(link), m_tcp(std::make_unique<sim::TcpServer>(m_unit)) {}

  bool Start() {
    std::string error;
    if (m_link == TestLink::kTcp) return m_tcp->Start("127.0.0.1", 0, &error);
    m_pty = std::make_unique<PtyPair>();
    return m_pty->Ok() && symlink(m_pty->SlavePath().c_str(), Name().c_str()) == 0;
  }

  LinkSettings Settings() const {
    LinkSettings settings;
    if (m_link == TestLink::kTcp) {
      settings.host = "127.0.0.1";
      settings.tcpPort = m_tcp->Port();
    } else {
      settings.device = Name();
      settings.baudRate = 115200;
    }
    settings.name = "the unit's link";
    return settings;
  }

  LinkResult OpenToolLink() const {
    return m_link == TestLink::kTcp ? ConnectNet("127.0.0.1", m_tcp->Port())
                                    : OpenSerialDevice(Name().c_str(), 115200);
  }

  // Unplugged: the server is gone, or the name points at nothing.
  void Vanish() {
    if (m_link == TestLink::kTcp) {
      m_port = m_tcp->Port();
      m_tcp->Stop();
      return;
    }
    unlink(Name().c_str());
    m_pty.reset();
  }

  // Plugged in again behind the same name.
  bool Return() {
    std::string error;
    if (m_link == TestLink::kTcp) {
      m_tcp = std::make_unique<sim::TcpServer>(m_unit);
      return m_tcp->Start("127.0.0.1", m_port, &error);
    }
    m_pty = std::make_unique<PtyPair>(PtyPair::Setup::kFresh);
    return m_pty->Ok() && symlink(m_pty->SlavePath().c_str(), Name().c_str()) == 0;
  }

 private:
  std::string Name() const { return m_dir.Path("unit-port"); }

  TestLink m_link;
  ScratchDir m_dir;
  sim::Unit m_unit;
  std::unique_ptr<sim::TcpServer> m_tcp;
  std::unique_ptr<PtyPair> m_pty;
  uint16_t m_port = 0;
};

class LinkReopenerTest : public ProcessGlobalsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(LinkReopenerTest, TakesALinkThatComesBackAndStopsWhenTheJobIsStopped) {
  const Case& c = GetParam();
  FarEnd far(c.link);
  ASSERT_TRUE(far.Start());
  ASSERT_TRUE(far.OpenToolLink().ok);
  std::atomic<BYTE> running{1};
  RecordingWatch watch;
  CLinkReopener reopener(far.Settings(), running, &watch);
  EXPECT_EQ(reopener.Name(), "the unit's link");

  far.Vanish();
  std::atomic<bool> returned{false};
  std::thread meanwhile([&] {
    // Once the link was closed and one try to open it again failed.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLinkReturnMs);
    while (watch.said.load() < 2 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (c.then == Then::kBackLate) {
      returned.store(far.Return());
    } else {
      running.store(0);
    }
  });
  const auto began = std::chrono::steady_clock::now();
  const bool reopened = reopener.Reopen();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  meanwhile.join();

  const bool serial = c.link == TestLink::kSerial;
  ASSERT_FALSE(watch.texts.empty());
  EXPECT_EQ(watch.texts.front(), serial ? kTextSerialClosed : kTextNetDisconnected) << "the link is closed first";
  if (c.then == Then::kBackLate) {
    ASSERT_TRUE(returned.load()) << "the far end came back";
    EXPECT_TRUE(reopened);
    EXPECT_EQ(watch.reopened, 1);
    EXPECT_EQ(watch.gaveUp, 0);
    EXPECT_EQ(watch.texts.back(), serial ? kTextSerialOpened : kTextNetConnected);
    EXPECT_GE(watch.texts.size(), 3u) << "at least one try failed before the link came back";
    EXPECT_EQ((serial ? theApp.m_bComOpen : theApp.m_bNetConnected).load(), 1);
  } else {
    EXPECT_FALSE(reopened);
    EXPECT_EQ(watch.reopened, 0);
    EXPECT_EQ(watch.gaveUp, 1) << "the front end learns why the link did not open";
    EXPECT_EQ(watch.texts.back(), serial ? kTextSerialOpenFailed : kTextNetConnectFailed);
    // The stop is honoured at the next pause, long before the link's 10 s are up.
    EXPECT_LT(tookMs, kLinkReturnMs) << "the reopen went on after the job was stopped";
    EXPECT_EQ(theApp.m_bComOpen.load(), 0);
    EXPECT_EQ(theApp.m_bNetConnected.load(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Timelines, LinkReopenerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A job stopped before its reopen begins tries nothing: the link stays closed.
TEST_F(ProcessGlobalsTest, AReopenOfAStoppedJobOpensNothing) {
  FarEnd far(TestLink::kTcp);
  ASSERT_TRUE(far.Start());
  ASSERT_TRUE(far.OpenToolLink().ok);
  std::atomic<BYTE> running{0};
  RecordingWatch watch;
  CLinkReopener reopener(far.Settings(), running, &watch);
  EXPECT_FALSE(reopener.Reopen());
  EXPECT_EQ(watch.texts, std::vector<std::string>{kTextNetDisconnected});
  EXPECT_EQ(watch.gaveUp, 0) << "no open failed";
  EXPECT_EQ(theApp.m_bNetConnected.load(), 0);
}

}  // namespace
