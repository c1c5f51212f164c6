// DCB <-> termios: the pure part of the serial stand-in, kept apart so that
// it can be checked field by field (pseudo-terminals drop data size and
// parity, so a device cannot show all of it).
#pragma once

#include <termios.h>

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

// Overwrites the DCB fields that the terminal settings hold; the others
// keep what *dcb had.
void TermiosToDcb(const termios& t, DCB* dcb);
}  // namespace posix
}  // namespace platform
