// Standard streams that are really there. A program started with one of
// descriptors 0, 1 and 2 closed hands that number to the next file or
// socket it opens: its own texts then go into that file or to the unit.
#pragma once

namespace platform {
// Puts the null device (/dev/null, NUL) on each of the standard descriptors
// that is closed; the others stay as they are. Call it first in main, before
// anything is opened. False when the null device cannot be opened: then the
// program must stop, as it has nowhere safe to write.
bool KeepStandardStreams();
}  // namespace platform
