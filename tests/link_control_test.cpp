// Opening and closing the links as the window's serial and connect buttons do.
#include "app/link_control.h"

#include <gtest/gtest.h>

#include <functional>

#include "protocol/flow.h"
#include "state/globals.h"
#include "support/loopback.h"
#include "support/process_globals.h"
#include "support/raw_unit.h"
#include "support/test_ports.h"

namespace {

class LinkControlTest : public ProcessGlobalsTest {
 protected:
  // The base class sets up first. Each test then has a listening TCP unit and a pseudo terminal
  // that stands in for a serial port.
  void SetUp() override {
    ProcessGlobalsTest::SetUp();
    ASSERT_TRUE(m_tcpUnit.StartTcp());
    ASSERT_TRUE(m_ptyUnit.StartPty());
    m_com = MapTestPort(m_ptyUnit.DevicePath());
    ASSERT_EQ(m_com, 1);
  }

  RawUnit m_tcpUnit;
  RawUnit m_ptyUnit;
  // The port number that OpenSerialLink takes; 0 means no port is selected.
  int m_com = 0;
};

TEST_F(LinkControlTest, EachLinkOpensAndClosesWithItsTexts) {
  LinkResult r = OpenSerialLink(m_com, 57600);
  EXPECT_TRUE(r.ok);
  EXPECT_STREQ(r.text, kTextSerialOpened);
  // Flags are checked after each step because text and flag are separate results, and the other
  // link's functions refuse according to which link is open.
  EXPECT_EQ(theApp.m_bComOpen.load(), 1);
  r = CloseSerialLink();
  EXPECT_STREQ(r.text, kTextSerialClosed);
  EXPECT_EQ(theApp.m_bComOpen.load(), 0);

  r = ConnectNet("127.0.0.1", m_tcpUnit.Port());
  EXPECT_TRUE(r.ok);
  EXPECT_STREQ(r.text, kTextNetConnected);
  EXPECT_EQ(theApp.m_bNetConnected.load(), 1);
  r = DisconnectNet();
  EXPECT_STREQ(r.text, kTextNetDisconnected);
  EXPECT_EQ(theApp.m_bNetConnected.load(), 0);
  EXPECT_FALSE(theApp.m_sock.IsOpen());
}

TEST_F(LinkControlTest, OneLinkAtATime) {
  ASSERT_TRUE(ConnectNet("127.0.0.1", m_tcpUnit.Port()).ok);
  EXPECT_STREQ(OpenSerialLink(m_com, 57600).text, kTextCloseNetFirst);
  // Closing is refused as well while the other link is up, with the same text as opening.
  EXPECT_STREQ(CloseSerialLink().text, kTextCloseNetFirst);
  EXPECT_EQ(theApp.m_bComOpen.load(), 0);
  // The flag alone would not show a port that was opened and then forgotten, so the channel itself
  // is asked too.
  EXPECT_FALSE(theFlow.CLls::IsOpen());
  // The network link has to go first, or the serial open below would be refused.
  ASSERT_TRUE(DisconnectNet().ok);

  ASSERT_TRUE(OpenSerialLink(m_com, 57600).ok);
  EXPECT_STREQ(ConnectNet("127.0.0.1", m_tcpUnit.Port()).text, kTextCloseSerialFirst);
  EXPECT_STREQ(DisconnectNet().text, kTextCloseSerialFirst);
  EXPECT_EQ(theApp.m_bNetConnected.load(), 0);
  EXPECT_EQ(theApp.m_bComOpen.load(), 1);
}

TEST_F(LinkControlTest, FailedOpensLeaveTheFlagsClear) {
  struct Case {
    const char* name;
    std::function<LinkResult()> open;
    const char* text;
  };
  // A port that nobody listens on makes the connect fail at once; 0 would mean that none was
  // found.
  const uint16_t refused = loopback::UnusedPort();
  ASSERT_NE(refused, 0);
  // Each open is wrapped in a function so that it runs inside the loop, under its own trace. The
  // top-level name "invalid" is reserved and never resolves, so that case does not depend on the
  // network.
  const Case cases[] = {
      {"no port selected", [] { return OpenSerialLink(0, 57600); }, kTextSerialOpenFailed},
      {"the 256000 rate item (no table entry)", [this] { return OpenSerialLink(m_com, 0); }, kTextSerialOpenFailed},
      {"nobody listening", [refused] { return ConnectNet("127.0.0.1", refused); }, kTextNetConnectFailed},
      {"host that does not resolve", [] { return ConnectNet("nosuchunit.invalid", 8899); }, kTextNetConnectFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LinkResult r = c.open();
    EXPECT_FALSE(r.ok);
    EXPECT_STREQ(r.text, c.text);
    EXPECT_EQ(theApp.m_bComOpen.load(), 0);
    EXPECT_EQ(theApp.m_bNetConnected.load(), 0);
  }
}

}  // namespace
