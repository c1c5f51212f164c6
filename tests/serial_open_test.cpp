// The command-line tool opens a serial device named by its path as it
// stands: nothing is written to the environment or the temporary folder, so
// neither an unusable temporary folder nor a port map naming other devices
// can get in the way.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "protocol/flow.h"
#include "support/cli_run.h"
#include "support/process_globals.h"
#include "support/pty_pair.h"
#include "support/sim_link.h"

namespace {
using testsupport::PtyPair;
using testsupport::ScopedPortMap;

// Sets (or, with null, removes) one variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = getenv(name);
    m_had = old != nullptr;
    if (m_had) m_old = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_had) {
      setenv(m_name, m_old.c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

const char* Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "(unset)";
}

TEST_F(ProcessGlobalsTest, ADevicePathOpensThatDeviceWhateverTheEnvironmentHolds) {
  SimLink link;  // served first: its own port map is made on the way
  ASSERT_TRUE(link.Start(TestLink::kSerial).ok);
  link.CloseToolLink();
  ScopedPortMap map;  // LORVANE_PORTS from here, with COM1 on another terminal
  ASSERT_TRUE(map.Ok());
  PtyPair other;
  ASSERT_TRUE(other.Ok());
  ASSERT_TRUE(map.Link(1, other.SlavePath()));
  struct Case {
    const char* name;
    const char* tmpdir;  // null: unset
  };
  const Case cases[] = {
      {"the temporary folder does not exist", "/nonexistent/lorvane-test"},
      {"the temporary folder is a file", "/dev/null"},
      {"no temporary folder is named", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    const std::string ports = Env("LORVANE_PORTS");
    const uint32_t asked = link.unit().GetCounters().framesByCode[kCmdEnterIap];
    const CliResult r = RunCli({"--port", link.DevicePath(), "--baud", "115200", "enter"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("打开串口成功"), std::string::npos) << r.out;
    EXPECT_GT(link.unit().GetCounters().framesByCode[kCmdEnterIap], asked) << "the unit on the path was asked";
    EXPECT_TRUE(other.Drain(50, 200).empty()) << "COM1 of the port map was written to";
    EXPECT_EQ(Env("LORVANE_PORTS"), ports);
    EXPECT_STREQ(Env("TMPDIR"), c.tmpdir != nullptr ? c.tmpdir : "(unset)");
  }
}

}  // namespace
