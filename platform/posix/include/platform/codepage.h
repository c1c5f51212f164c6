// Conversion between narrow code-page text and UTF-16, with the calling
// conventions of the desktop platform the tool was designed for.
//
// Code pages: CP_ACP (0) is the code set of the process's locale (LC_CTYPE);
// the plain "C"/POSIX locale, which is ASCII, counts as UTF-8 because the
// system's narrow texts are UTF-8 on Linux. 936 is GBK, 65001 (CP_UTF8)
// UTF-8, any other number n the converter's "CP<n>" where it has one.
// Other numbers fail with ERROR_INVALID_PARAMETER.
//
// Results: the number of UTF-16 units or bytes written, or, when the output
// capacity is 0, the number needed. 0 on failure with the reason for
// GetLastError(): ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS,
// ERROR_INSUFFICIENT_BUFFER (the output may then hold a part of the text),
// ERROR_NO_UNICODE_TRANSLATION. A source length of -1 means "up to and with
// the terminating NUL"; otherwise exactly that many units are converted and
// no NUL is added.
//
// Without the *_ERR_INVALID_CHARS flag a sequence that cannot be converted
// becomes U+FFFD (to UTF-16), or the default character ("?" unless given;
// to UTF-8 always U+FFFD), and *usedDefaultChar reports it.
#pragma once

#include "platform/handles.h"  // GetLastError
#include "platform/win_types.h"

typedef char16_t WCHAR;

#define CP_ACP 0u
#define CP_UTF8 65001u

#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004u
#endif

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, WCHAR* target,
                        int targetUnits);

// For CP_UTF8, defaultChar and usedDefaultChar must be null.
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceUnits, LPSTR target,
                        int targetBytes, LPCSTR defaultChar, BOOL* usedDefaultChar);
