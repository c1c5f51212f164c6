#include "cli/ports_command.h"

#include <chrono>
#include <cstring>

#include "cli/iap_cli.h"
#include "platform/file_io.h"
#include "platform/serial.h"
#include "util/printable.h"

namespace {
std::string ComName(int number) { return "COM" + std::to_string(number); }

// Longer text comes back whole, which also keeps the unsigned subtraction from wrapping. At width
// 7, "COM3" gets three spaces and "COM12" two.
std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// "0403:6001 Maker Ltd USB Serial, serial A9XK3"; empty for a built-in port.
std::string UsbText(const platform::SerialDeviceInfo& d) {
  // The vendor id alone decides: without one, the other USB fields are not shown even when they
  // are set.
  if (d.vendorId.empty()) return std::string();
  std::string text = d.vendorId + ":" + d.productId;
  if (!d.manufacturer.empty()) text += " " + d.manufacturer;
  if (!d.product.empty()) text += " " + d.product;
  if (!d.serial.empty()) text += ", serial " + d.serial;
  return text;
}

// The short fixed word for "state" in the JSON; the sentence with the advice comes from
// PortStateText.
const char* StateWord(platform::PortState state) {
  switch (state) {
    case platform::PortState::kFree: return "free";
    case platform::PortState::kBusy: return "busy";
    case platform::PortState::kDenied: return "denied";
    case platform::PortState::kFailed: return "failed";
  }
  // The switch has no default, so that a compiler can warn when an enumerator is added; only a
  // value outside the cases gets here.
  return "?";
}

// What a map entry's device is: the state of a serial device found, or
// a warning for a link to nothing or to something else.
std::string EntryText(const platform::PortMapEntry& e, const std::vector<platform::SerialDeviceInfo>& devices);

// The port map's entries and the rule for the other COM names; a folder
// that is not there is told with the commands that make one.
std::string PortMapText(const std::string& mapDir, bool mapDirExists, const std::vector<platform::PortMapEntry>& map,
                        const std::vector<platform::SerialDeviceInfo>& devices) {
  std::string text = "COM names (port map " + (mapDir.empty() ? std::string("not set") : Printable(mapDir)) + "):\n";
  for (const auto& e : map) text += "  " + Pad(ComName(e.number), 7) + "-> " + EntryText(e, devices) + "\n";
  // With no folder set there is no path to put in the commands, so an empty mapDir goes on to the
  // plain "no entries" line.
  if (!mapDir.empty() && !mapDirExists) {
    text += "  (the folder does not exist; make it and a first entry with: mkdir -p " + Printable(mapDir) +
            " && ln -s /dev/ttyUSB0 " + Printable(mapDir) + "/com3)\n";
  } else if (map.empty()) {
    text += "  (no entries)\n";
  }
  // By this rule COM5 without an entry is /dev/ttyS4.
  text += "  any other COMn opens /dev/ttyS<n-1>\n";
  return text;
}
}  // namespace

std::string HeldByText(const std::vector<platform::PortHolder>& holders) {
  std::string text;
  for (const platform::PortHolder& h : holders) {
    // The text is still empty only at the first holder, which therefore gets "held by"; later ones
    // get a comma.
    text += (text.empty() ? "held by " : ", ") + Printable(h.name) + ", pid " + std::to_string(h.pid);
  }
  return text;
}

std::string PortStateText(const platform::SerialDeviceInfo& d) {
  switch (d.state) {
    case platform::PortState::kFree: return "free";
    case platform::PortState::kBusy:
      // The holders may be unknown although the port is busy; the state then stands without names.
      if (!d.holders.empty()) return "busy (" + HeldByText(d.holders) + ")";
      return "busy: another program holds it";
    case platform::PortState::kDenied:
      // An unknown group falls back to dialout in both places, so that the sentence and the
      // command name the same group.
      return "not readable by this user: membership of the " + (d.group.empty() ? std::string("dialout") : d.group) +
             " group is needed (sudo usermod -aG " + (d.group.empty() ? std::string("dialout") : d.group) +
             " $USER, then log in again)";
    // Uses the error number stored with the device, since errno may have changed since the scan.
    case platform::PortState::kFailed: return std::string("cannot be opened: ") + std::strerror(d.error);
  }
  return std::string();
}

namespace {
std::string EntryText(const platform::PortMapEntry& e, const std::vector<platform::SerialDeviceInfo>& devices) {
  // Without a resolved path the link's own target is the best name to show, and "?" stands in when
  // that is empty too.
  if (e.resolved.empty()) {
    return (e.target.empty() ? std::string("?") : Printable(e.target)) +
           " (missing: the link leads to nothing; nothing is plugged in there, or the link is wrong)";
  }
  for (const auto& d : devices) {
    // Compares path text, so the entry is matched by its resolved path and not by the link's
    // target as written.
    if (d.path == e.resolved) return Printable(e.resolved) + "  " + PortStateText(d);
  }
  // A pseudo-terminal (a simulated unit, a network serial bridge) is a
  // serial line the scan does not list.
  if (e.resolved.rfind("/dev/pts/", 0) == 0) return Printable(e.resolved);
  return Printable(e.resolved) + " (not a serial device found on this machine: check the link)";
}
}  // namespace

std::string FormatPortList(const std::string& mapDir, const std::vector<platform::PortMapEntry>& map,
                           const std::vector<platform::SerialDeviceInfo>& devices, bool mapDirExists) {
  std::string text;
  // A platform without a port map gets the device list alone.
  if (platform::kHasPortMap) text += PortMapText(mapDir, mapDirExists, map, devices);
  text += "Serial devices:\n";
  for (const auto& d : devices) {
    // Empty for a port without a vendor id, which then gets no brackets below.
    const std::string usb = Printable(UsbText(d));
    // "/dev/ttyUSB0" has 12 characters, so two spaces follow it.
    text += "  " + Pad(Printable(d.path), 14) + PortStateText(d) + (usb.empty() ? std::string() : "  [" + usb + "]");
    if (!d.latencyTimerMs.empty()) text += "  latency timer " + d.latencyTimerMs + " ms";
    text += "\n";
  }
  if (devices.empty()) text += "  (none found)\n";
  return text;
}

// Adds to the caller's object and leaves its other members alone; summary must not be null.
void AddPortListJson(const std::string& mapDir, const std::vector<platform::PortMapEntry>& map,
                     const std::vector<platform::SerialDeviceInfo>& devices, Json* summary) {
  // Made an array from the start, so that an empty map prints as [] and not as null.
  Json entries = Json::array();
  for (const auto& e : map) {
    // The library turns a list of pairs that each start with a string into an object, here one per
    // entry.
    entries.push_back(
        {{"name", ComName(e.number)}, {"target", e.target}, {"device", e.resolved}, {"note", EntryText(e, devices)}});
  }
  Json found = Json::array();
  for (const auto& d : devices) {
    Json held = Json::array();
    for (const auto& h : d.holders) held.push_back({{"name", h.name}, {"pid", h.pid}});
    found.push_back({{"path", d.path},
                     {"state", StateWord(d.state)},
                     {"note", PortStateText(d)},
                     {"group", d.group},
                     {"vendor_id", d.vendorId},
                     {"product_id", d.productId},
                     {"manufacturer", d.manufacturer},
                     {"product", d.product},
                     {"serial", d.serial},
                     {"latency_timer_ms", d.latencyTimerMs},
                     {"held_by", held}});
  }
  (*summary)["port_map_dir"] = mapDir;
  (*summary)["port_map"] = entries;
  (*summary)["devices"] = found;
}

int RunPortsCommand(bool json, FILE* out) {
  const auto started = std::chrono::steady_clock::now();
  const std::string dir = platform::PortMapDir();
  const auto map = platform::ListPortMap(dir);
  auto devices = platform::ScanSerialDevices("/dev", "/sys", platform::UserIdentity::Current());
  // The map's pseudo-terminals (a simulated unit, a network serial bridge)
  // are serial lines the scan does not list: their state is looked up too.
  std::vector<std::string> ptys;
  for (const auto& entry : map) {
    if (entry.resolved.rfind("/dev/pts/", 0) == 0) ptys.push_back(entry.resolved);
  }
  const auto more = platform::InspectSerialDevices(ptys, platform::UserIdentity::Current());
  devices.insert(devices.end(), more.begin(), more.end());
  const bool dirExists = !dir.empty() && platform::InspectPath(dir.c_str()).directory;
  if (json) {
    Json summary = {{"command", "ports"}};
    AddPortListJson(dir, map, devices, &summary);
    summary["exit_code"] = kExitOk;
    summary["seconds"] =
        RoundedSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    std::fprintf(out, "%s\n", JsonLine(summary).c_str());
  } else {
    std::fputs(FormatPortList(dir, map, devices, dirExists).c_str(), out);
  }
  std::fflush(out);
  return kExitOk;
}
