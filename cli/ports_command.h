// "lorvane-iap ports": the COM names of the port map and the serial devices
// of this machine, for choosing the --port argument.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/json.h"
#include "platform/serial_scan.h"

// The listing as text, one line a COM name or device. A map entry shows the
// state of the serial device behind it, or is flagged when it leads to
// nothing or to no serial device found.
std::string FormatPortList(const std::string& mapDir, const std::vector<platform::PortMapEntry>& map,
                           const std::vector<platform::SerialDeviceInfo>& devices, bool mapDirExists = true);

// The same as members of a JSON summary: "port_map" and "devices".
void AddPortListJson(const std::string& mapDir, const std::vector<platform::PortMapEntry>& map,
                     const std::vector<platform::SerialDeviceInfo>& devices, Json* summary);

// "held by NAME, pid N[, NAME, pid N...]"; empty for none.
std::string HeldByText(const std::vector<platform::PortHolder>& holders);

// How a device's state reads, with what to do about it.
std::string PortStateText(const platform::SerialDeviceInfo& device);

// The command: lists with the platform's roots; 0 (kExitOk) always, as an
// empty machine is an answer too.
int RunPortsCommand(bool json, FILE* out);
