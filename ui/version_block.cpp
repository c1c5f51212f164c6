#include "ui/version_block.h"

#include <cstdio>
#include <cstring>

#include "util/version.h"

namespace {
const VersionString kStrings[] = {
    {"FileDescription", "Lorvane"},
    {"FileVersion", LORVANE_VERSION_TEXT},
    {"InternalName", "Lorvane"},
    {"LegalCopyright", "Copyright (C) the Lorvane developers. All rights reserved."},
    {"OriginalFilename", "Lorvane.EXE"},
    {"ProductName", "Lorvane"},
    {"ProductVersion", LORVANE_VERSION_TEXT},
};
}  // namespace

const VersionBlock kVersionBlock = {
    {LORVANE_VERSION_NUMBERS}, {LORVANE_VERSION_NUMBERS}, LORVANE_FILE_OS, "VFT_APP", 0, 0x0804, 0x04B0, "080404b0",
    kStrings,     sizeof kStrings / sizeof kStrings[0],
};

// The match is exact and case-sensitive, and key must not be null because strcmp reads it.
const char* VersionValue(const char* key) {
  for (size_t i = 0; i < kVersionBlock.stringCount; ++i) {
    if (std::strcmp(kVersionBlock.strings[i].key, key) == 0) return kVersionBlock.strings[i].value;
  }
  return nullptr;
}

std::string VersionText() {
  const VersionBlock& v = kVersionBlock;
  // One buffer serves each line in turn, so its content is appended to text before the next
  // snprintf. A line over 159 characters would be cut.
  char line[160];
  snprintf(line, sizeof line, "Lorvane %u.%u.%u.%u\n", v.fileVersion[0], v.fileVersion[1], v.fileVersion[2],
           v.fileVersion[3]);
  std::string text = line;
  snprintf(line, sizeof line, "File version %u.%u.%u.%u, product version %u.%u.%u.%u, %s, %s, flags %u\n",
           v.fileVersion[0], v.fileVersion[1], v.fileVersion[2], v.fileVersion[3], v.productVersion[0],
           v.productVersion[1], v.productVersion[2], v.productVersion[3], v.fileOs, v.fileType,
           static_cast<unsigned>(v.fileFlags));
  text += line;
  snprintf(line, sizeof line, "String table %s (translation 0x%04X, 0x%04X):\n", v.stringTableKey, v.language,
           v.codePage);
  text += line;
  for (size_t i = 0; i < v.stringCount; ++i) {
    // The column is 16 wide, the length of OriginalFilename; a longer key would push its value out
    // of line.
    snprintf(line, sizeof line, "  %-16s %s\n", v.strings[i].key, v.strings[i].value);
    text += line;
  }
  return text;
}
