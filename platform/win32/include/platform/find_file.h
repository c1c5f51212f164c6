// FindClose and WIN32_FIND_DATAA are the system's. The program's names are
// UTF-8, so the narrow lookup goes through the wide call: FindFirstFileA
// stands for FindFirstFileUtf8 here, which takes a UTF-8 name and gives the
// found name back in UTF-8 (cut to fit cFileName).
#pragma once

#include "platform/handles.h"

HANDLE FindFirstFileUtf8(LPCSTR name, WIN32_FIND_DATAA* data);
#define FindFirstFileA FindFirstFileUtf8
