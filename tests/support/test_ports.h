// A port map of the test program's own, so that a pseudo-terminal can be
// opened by COM number like a real serial port.
#pragma once

#include <string>

// Points COM1 of a private port map at device (the map folder is made once
// per program and named by LORVANE_PORTS). Returns 1, or 0 on failure.
int MapTestPort(const std::string& device);
