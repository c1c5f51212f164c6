// DCB <-> termios and the line's timing: the pure part of the serial
// stand-in, kept apart so that it can be checked field by field
// (pseudo-terminals drop data size and parity, so a device cannot show all
// of it).
#pragma once

#include <termios.h>

#include <chrono>

#include "platform/serial.h"

namespace platform {
namespace posix {
// Baud rate <-> terminal speed constant; false for a rate without one.
bool SpeedCode(DWORD rate, speed_t* code);
bool SpeedRate(speed_t code, DWORD* rate);

// True when the terminal layer can carry out the DCB; *speed gets the
// speed constant.
bool ValidDcb(const DCB& dcb, speed_t* speed);

// Rewrites *t for the DCB (which must be valid): raw bytes, receiver on,
// modem lines ignored, reads that never wait inside the driver.
void DcbToTermios(const DCB& dcb, speed_t speed, termios* t);

// Makes an open terminal raw at once, keeping its rate and character
// frame: no echo, no line editing, no signals from received bytes, no
// translation either way, no flow control, reads that never wait
// inside the driver. A descriptor that is not a terminal is left alone.
void MakeRaw(int fd);

// Asks the driver to pass received bytes on at once instead of gathering
// them for a few milliseconds (USB serial adapters). Drivers without the
// setting, and ptys, are left as they are; false then.
bool AskLowLatency(int fd);

// Overwrites the DCB fields that the terminal settings hold; the others
// keep what *dcb had.
void TermiosToDcb(const termios& t, DCB* dcb);

// How long count characters take on a line with the DCB's rate and frame:
// a start bit, the data bits, a parity bit unless NOPARITY, and the stop
// bits (1.5 counts as two, as the terminal layer sends it). Zero for a
// rate of 0.
std::chrono::nanoseconds WireTime(const DCB& dcb, DWORD count);
}  // namespace posix
}  // namespace platform
