// Outside text (a host list's line, a file name, another program's name, a
// device name) made safe to print on a terminal: its control bytes cannot
// move the cursor, clear the screen or fake a line of the tool's own.
#pragma once

#include <string>

// C0 controls, DEL and the UTF-8 form of the C1 controls (U+0080..U+009F)
// become \xNN, byte for byte; a backslash stays as it is. Everything else,
// UTF-8 letters included, is kept.
std::string Printable(const std::string& text);
