// How `lorvane-iap ports` words each device.
#include "cli/ports_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// The path is the same for every device, so the expected lines differ only by state, holders and
// latency timer.
platform::SerialDeviceInfo Device(platform::PortState state, std::vector<platform::PortHolder> holders,
                                  const std::string& latency) {
  platform::SerialDeviceInfo d;
  d.path = "/dev/ttyUSB0";
  d.state = state;
  d.holders = std::move(holders);
  // Kept as text; an empty one means that no timer is known, and the line then leaves that part
  // out.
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
  // A busy device with no holders listed gets a wording of its own, because there is no name or
  // pid to print.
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
    // No map entries are passed. Searching for the heading together with the line also proves that
    // the device comes directly below it.
    const std::string text = FormatPortList("/m", {}, {c.device});
    EXPECT_NE(text.find("Serial devices:\n" + c.line), std::string::npos) << text;
  }
}
}  // namespace

namespace {
TEST(PortList, MapEntriesShowTheDeviceBehindThemOrAreFlagged) {
  using platform::PortState;
  // An entry takes its state from the device with the same path in this list, so COM3 is shown as
  // held by minicom.
  const std::vector<platform::SerialDeviceInfo> devices = {Device(PortState::kBusy, {{"minicom", 4242}}, "")};
  struct Case {
    const char* name;
    platform::PortMapEntry entry;
    std::string line;
  };
  // An entry holds the port number, the path its link names and the path that link leads to.
  // /dev/null can be reached but is not in the device list; an empty last path marks a link that
  // leads nowhere. Each gets its own hint.
  const Case cases[] = {
      {"held device", {3, "/dev/ttyUSB0", "/dev/ttyUSB0"}, "  COM3   -> /dev/ttyUSB0  busy (held by minicom, pid 4242)\n"},
      {"no serial device", {4, "/dev/null", "/dev/null"},
       "  COM4   -> /dev/null (not a serial device found on this machine: check the link)\n"},
      {"dangling", {5, "/dev/ttyUSB9", ""},
       "  COM5   -> /dev/ttyUSB9 (missing: the link leads to nothing; nothing is plugged in there, or the link is wrong)\n"},
  };
  for (const Case& c : cases) {
    const std::string text = FormatPortList("/m", {c.entry}, devices);
    EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
  }
}

TEST(PortList, AMissingMapFolderIsToldWithTheCommandThatMakesIt) {
  // The last argument tells whether the folder exists. Both calls pass no entries, so it alone
  // decides between the command that creates the folder and the plain "(no entries)".
  const std::string missing = FormatPortList("/home/u/.config/lorvane/ports", {}, {}, false);
  const std::string empty = FormatPortList("/home/u/.config/lorvane/ports", {}, {}, true);
  EXPECT_NE(missing.find("the folder does not exist; make it and a first entry with: mkdir -p "
                         "/home/u/.config/lorvane/ports && ln -s /dev/ttyUSB0 /home/u/.config/lorvane/ports/com3"),
            std::string::npos)
      << missing;
  EXPECT_NE(empty.find("(no entries)"), std::string::npos) << empty;
}
}  // namespace
