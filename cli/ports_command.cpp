#include "cli/ports_command.h"

#include <chrono>
#include <cstring>

#include "cli/iap_cli.h"
#include "platform/serial.h"

namespace {
std::string ComName(int number) { return "COM" + std::to_string(number); }

std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// "0403:6001 Maker Ltd USB Serial, serial A9XK3"; empty for a built-in port.
std::string UsbText(const platform::SerialDeviceInfo& d) {
  if (d.vendorId.empty()) return std::string();
  std::string text = d.vendorId + ":" + d.productId;
  if (!d.manufacturer.empty()) text += " " + d.manufacturer;
  if (!d.product.empty()) text += " " + d.product;
  if (!d.serial.empty()) text += ", serial " + d.serial;
  return text;
}

const char* StateWord(platform::PortState state) {
  switch (state) {
    case platform::PortState::kFree: return "free";
    case platform::PortState::kBusy: return "busy";
    case platform::PortState::kDenied: return "denied";
    case platform::PortState::kFailed: return "failed";
  }
  return "?";
}

// The port map's entries and the rule for the other COM names.
std::string PortMapText(const std::string& mapDir, const std::vector<platform::PortMapEntry>& map) {
  std::string text = "COM names (port map " + (mapDir.empty() ? std::string("not set") : mapDir) + "):\n";
  for (const auto& e : map) {
    text += "  " + Pad(ComName(e.number), 7) + "-> ";
    if (e.resolved.empty()) {
      text += (e.target.empty() ? std::string("?") : e.target) + " (missing: nothing is plugged in there)\n";
    } else {
      text += e.resolved + "\n";
    }
  }
  if (map.empty()) text += "  (no entries)\n";
  text += "  any other COMn opens /dev/ttyS<n-1>\n";
  return text;
}
}  // namespace

std::string PortStateText(const platform::SerialDeviceInfo& d) {
  switch (d.state) {
    case platform::PortState::kFree: return "free";
    case platform::PortState::kBusy: return "busy: another program holds it";
    case platform::PortState::kDenied:
      return "not readable by this user: membership of the " + (d.group.empty() ? std::string("dialout") : d.group) +
             " group is needed (sudo usermod -aG " + (d.group.empty() ? std::string("dialout") : d.group) +
             " $USER, then log in again)";
    case platform::PortState::kFailed: return std::string("cannot be opened: ") + std::strerror(d.error);
  }
  return std::string();
}

std::string FormatPortList(const std::string& mapDir, const std::vector<platform::PortMapEntry>& map,
                           const std::vector<platform::SerialDeviceInfo>& devices) {
  std::string text;
  if (platform::kHasPortMap) text += PortMapText(mapDir, map);
  text += "Serial devices:\n";
  for (const auto& d : devices) {
    const std::string usb = UsbText(d);
    text += "  " + Pad(d.path, 14) + PortStateText(d) + (usb.empty() ? std::string() : "  [" + usb + "]") + "\n";
  }
  if (devices.empty()) text += "  (none found)\n";
  return text;
}

void AddPortListJson(const std::string& mapDir, const std::vector<platform::PortMapEntry>& map,
                     const std::vector<platform::SerialDeviceInfo>& devices, JsonObject* summary) {
  std::string mapJson = "[";
  for (size_t i = 0; i < map.size(); ++i) {
    JsonObject e;
    e.Add("name", ComName(map[i].number)).Add("target", map[i].target).Add("device", map[i].resolved);
    mapJson += (i > 0 ? "," : "") + e.Text();
  }
  std::string devJson = "[";
  for (size_t i = 0; i < devices.size(); ++i) {
    const auto& d = devices[i];
    JsonObject o;
    o.Add("path", d.path).Add("state", StateWord(d.state)).Add("note", PortStateText(d)).Add("group", d.group);
    o.Add("vendor_id", d.vendorId).Add("product_id", d.productId).Add("manufacturer", d.manufacturer);
    o.Add("product", d.product).Add("serial", d.serial);
    devJson += (i > 0 ? "," : "") + o.Text();
  }
  summary->Add("port_map_dir", mapDir).Raw("port_map", mapJson + "]").Raw("devices", devJson + "]");
}

int RunPortsCommand(bool json, FILE* out) {
  const auto started = std::chrono::steady_clock::now();
  const std::string dir = platform::PortMapDir();
  const auto map = platform::ListPortMap(dir);
  const auto devices = platform::ScanSerialDevices("/dev", "/sys", platform::UserIdentity::Current());
  if (json) {
    JsonObject summary;
    summary.Add("command", "ports");
    AddPortListJson(dir, map, devices, &summary);
    summary.Add("exit_code", int64_t{kExitOk});
    summary.AddFixed("seconds", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    std::fprintf(out, "%s\n", summary.Text().c_str());
  } else {
    std::fputs(FormatPortList(dir, map, devices).c_str(), out);
  }
  std::fflush(out);
  return kExitOk;
}
