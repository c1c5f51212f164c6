// Whether an image looks like firmware for the unit's controller, as the
// window and the command-line tool both ask before any link opens: a file
// that is plainly something else (a program for a computer, an archive,
// text, HEX text named .bin, an image linked for another address) would be
// flashed and activated, and the unit would not start again. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ImageFinding {
  bool plausible = true;
  // When not plausible: what was found, as one sentence without a final
  // stop, e.g. "the reset vector 0x080001C1 points below 0x08004000: built
  // for another start address?".
  std::string what;
};

// The raw image as it will be flashed at start (0x08004000 for the unit).
ImageFinding CheckImagePlausible(const uint8_t* image, size_t size, uint32_t start);
