// Failure texts of the link objects, formatted into their fixed buffers.
#pragma once

#include <cstddef>

// printf-style formatting into out (size bytes with the NUL). A text that
// does not fit is cut at the last whole UTF-8 character that fits, so a
// long text passed on from another object never ends in half a character.
__attribute__((format(printf, 3, 4))) void FormatErrorText(char* out, size_t size, const char* format, ...);
