// The image a download takes: its path, its size and where it lands, set
// together for the worker by the window, the command-line tool and the
// tests alike.
#pragma once

#include <cstdint>
#include <string>

#include "app/image_check.h"

// A raw image of size bytes at path, to be written from the image's start
// address.
void SelectImage(const std::string& path, int32_t size);
// No image chosen.
void ClearImageChoice();

// Whether the raw image at path looks like firmware for the unit
// (CheckImagePlausible); a file that cannot be read is no firmware either.
ImageFinding CheckImageFile(const std::string& path);
