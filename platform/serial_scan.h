// What serial ports this machine offers: the port map's COM names and the
// serial devices present, with their USB identity and whether this user
// can have them. The roots are parameters so that a test can lay out a
// tree of its own; the tool passes "/dev" and "/sys".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct PortMapEntry {
  int number = 0;         // n of the entry comN
  std::string target;     // what the link points at, as written
  std::string resolved;   // the file at the end of all links; empty when dangling
};

enum class PortState {
  kFree,    // opens, and nobody holds it
  kBusy,    // another program (or this one) holds it
  kDenied,  // this user may not read and write it
  kFailed,  // opening failed for another reason (see error)
};

// A process that has a device open.
struct PortHolder {
  std::string name;  // its short command name
  long pid = 0;
};

struct SerialDeviceInfo {
  std::string path;  // as found under the device root
  // From the USB device above it in sysfs; all empty for a built-in UART.
  std::string vendorId;
  std::string productId;
  std::string manufacturer;
  std::string product;
  std::string serial;
  PortState state = PortState::kFailed;
  std::string group;  // the device's owning group, by name when known
  int error = 0;      // errno for kFailed
  // Other processes holding it open, locked or not (see OtherHolders).
  std::vector<PortHolder> holders;
  // The USB adapter's latency timer in ms, where the driver has one; empty
  // otherwise.
  std::string latencyTimerMs;
};

// Whose rights count when deciding kDenied.
struct UserIdentity {
  uint32_t uid = 0;
  std::vector<uint32_t> groups;  // primary and supplementary
  static UserIdentity Current();
};

// The entries comN of the port-map folder, by number; other names are
// ignored. Empty when the folder does not exist.
std::vector<PortMapEntry> ListPortMap(const std::string& dir);

// Other processes that hold the device open now, in process-number order;
// this process is left out. Found by looking at every process's open
// descriptors under procRoot ("/proc"), so it sees programs that never
// lock the device (a modem manager probing a new adapter); it cannot see
// processes whose descriptors this user may not read (other users', unless
// we are root), nor a holder that opens the device after the look. For a
// pty, a process holding its master side is the device's other end, not a
// competing reader, and never counts, whether or not it holds the slave too.
// Empty when devicePath is not a character device.
std::vector<PortHolder> OtherHolders(const std::string& devicePath, const std::string& procRoot = "/proc");

// ttyUSB*, ttyACM* and ttyS* under devRoot, in natural order. A ttyS node
// is left out when sysfs (or the driver, asked through the device) says
// there is no UART behind it. A device is opened only when the identity
// may read and write it; opening a terminal may raise its modem lines, as
// any program that opens it does. A device that other processes hold open
// (OtherHolders under /proc) is kBusy, whether they locked it or not.
std::vector<SerialDeviceInfo> ScanSerialDevices(const std::string& devRoot, const std::string& sysRoot,
                                                const UserIdentity& who);

// The state of devices the scan does not list (a pseudo-terminal the port
// map points at), found the same way; a path that is gone is left out.
std::vector<SerialDeviceInfo> InspectSerialDevices(const std::vector<std::string>& paths, const UserIdentity& who);

}  // namespace platform
