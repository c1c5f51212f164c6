// The tool writes UTF-8 through the C streams. A console takes characters,
// not bytes: bytes written to it are read in its code page (and Wine's
// console reads them one by one), so Chinese comes out garbled. Standard
// output and error that are a console are therefore routed through a pipe
// to a thread that hands whole characters to WriteConsoleW. Redirected
// streams (a file, a pipe) keep their UTF-8 bytes.
#pragma once

#include <cstdio>

namespace console_text {

// Routes the streams that are a console; the rest stay as they are.
void Route();
// Shows what is still on its way and gives the streams their console back;
// called at exit, also from the console's control handler. Idempotent.
void Finish();
// Whether stream was a console before it was routed.
bool IsConsole(FILE* stream);

}  // namespace console_text
