// How `lorvane-iap ports` words each device.
#include "cli/ports_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
platform::SerialDeviceInfo Device(platform::PortState state, std::vector<platform::PortHolder> holders,
                                  const std::string& latency) {
  platform::SerialDeviceInfo d;
  d.path = "/dev/ttyUSB0";
  d.state = state;
  d.holders = std::move(holders);
  d.latencyTimerMs = latency;
  return d;
}

TEST(PortList, DeviceLinesNameHoldersAndTheLatencyTimer) {
  struct Case {
    const char* name;
    platform::SerialDeviceInfo device;
    std::string line;
  };
  using platform::PortState;
  const Case cases[] = {
      {"free, no timer", Device(PortState::kFree, {}, ""), "  /dev/ttyUSB0  free\n"},
      {"free, with timer", Device(PortState::kFree, {}, "16"), "  /dev/ttyUSB0  free  latency timer 16 ms\n"},
      {"held by one program", Device(PortState::kBusy, {{"ModemManager", 812}}, "1"),
       "  /dev/ttyUSB0  busy (held by ModemManager, pid 812)  latency timer 1 ms\n"},
      {"held by two", Device(PortState::kBusy, {{"a", 1}, {"b", 2}}, ""),
       "  /dev/ttyUSB0  busy (held by a, pid 1, b, pid 2)\n"},
      {"locked by a holder we cannot see", Device(PortState::kBusy, {}, ""),
       "  /dev/ttyUSB0  busy: another program holds it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = FormatPortList("/m", {}, {c.device});
    EXPECT_NE(text.find("Serial devices:\n" + c.line), std::string::npos) << text;
  }
}
}  // namespace
