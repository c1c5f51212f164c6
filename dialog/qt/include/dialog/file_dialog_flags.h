// Options of the file dialog (OFN_*), the stand-in's own values.
#pragma once

#include "platform/win_types.h"

constexpr DWORD OFN_READONLY = 0x0001u;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x0002u;
constexpr DWORD OFN_HIDEREADONLY = 0x0004u;
constexpr DWORD OFN_PATHMUSTEXIST = 0x0008u;
constexpr DWORD OFN_FILEMUSTEXIST = 0x0010u;
