// Looking a file up by name (the stand-in finds one exact name; wildcard
// characters are taken literally).
#pragma once

#include "platform/handles.h"

#ifndef MAX_PATH
#define MAX_PATH 260
#endif
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#ifndef FILE_ATTRIBUTE_NORMAL
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#endif

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  char cFileName[MAX_PATH];  // the name without its folder, cut to fit
};

// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (or ERROR_PATH_NOT_FOUND)
// when nothing has that name. Close the handle with FindClose.
HANDLE FindFirstFileA(LPCSTR name, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);
