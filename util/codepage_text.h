// Narrow text in the process's code page (see platform/codepage.h) to
// UTF-16 and back. Stateless; any thread.
#pragma once

#include "platform/codepage.h"

// Converts the characters of text (without its NUL) into at most capacity
// units / bytes. Returns the count written, 0 for an empty text, or -1 for
// null pointers, a capacity of 0 or below, a failed conversion or too
// small an output. No terminating NUL is written: the caller ends the text.
int32_t AnsiToWide(const char* text, WCHAR* out, int32_t capacity);
int32_t WideToAnsi(const WCHAR* text, char* out, int32_t capacity);
