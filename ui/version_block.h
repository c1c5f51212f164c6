// The program's version block: numbers, type, and the string table that
// `lorvane --version` prints.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win_types.h"

struct VersionString {
  const char* key;
  const char* value;
};

struct VersionBlock {
  WORD fileVersion[4];
  WORD productVersion[4];
  const char* fileOs;    // the system the version block was written for
  const char* fileType;  // an application
  DWORD fileFlags;
  WORD language;  // 0x0804, Chinese (PRC)
  WORD codePage;  // 1200, UTF-16
  const char* stringTableKey;
  const VersionString* strings;
  size_t stringCount;
};

extern const VersionBlock kVersionBlock;

// A value of the string table, or null.
const char* VersionValue(const char* key);
// The text of `lorvane --version`.
std::string VersionText();
