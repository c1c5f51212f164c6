// On Windows the basic types, handles and error codes are the system's own.
// Winsock 2 comes before windows.h, which would otherwise pull in the old
// Winsock 1 header.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdint>
