// The window's port list: COM0 to COM49 probed in order, the first ten that
// are there kept. A port another program holds is kept too, marked busy,
// so the operator sees why it does not open.
#pragma once

#include <string>
#include <vector>

struct ListedPort {
  int number = 0;     // n of COMn
  bool busy = false;  // held by another handle
};

constexpr const char* kPortBusyMark = " (占用)";

// Probes the ports; at most `most` are listed.
std::vector<ListedPort> ProbeListedPorts(int most);

// The item's text: "COM3", or "COM3 (占用)" for a busy port.
std::string PortItemText(const ListedPort& port);

// Where the port numbered `number` is in the new list, or -1 when it is
// gone: the selection follows its port, not its place.
int IndexOfPort(const std::vector<ListedPort>& ports, int number);
