// The single bootloader commands as the window's hidden buttons run them,
// shared with the command-line tool. Each blocks until done, returns the
// status text to show, and refuses with kTextWorkerBusy while a download
// worker is active (the worker uses theFlow without a lock).
#pragma once

#include <string>

#include "platform/win_types.h"
#include "protocol/download_thread.h"

constexpr int kEnterIapTries = 11;
constexpr int32_t kEnterIapPauseMs = 5;
// Bytes the window's read and write buffers hold.
constexpr int32_t kFlashBufferSize = 128;

constexpr const char* kTextEnterIapDone = "进入IAP成功";
constexpr const char* kTextExitIapDone = "退出IAP成功";
constexpr const char* kTextReadFlashDone = "读flash成功";
constexpr const char* kTextWriteFlashDone = "写flash成功";
constexpr const char* kTextCheckConnection = kTextCheckLink;

// EnterIap up to 11 times, pausing 5 ms after each failure.
const char* RunEnterIap();
const char* RunExitIap();

// Reads count bytes at address; on success *content holds them as "%02X "
// each (ending with a space), otherwise it is left as it was.
const char* RunReadFlash(DWORD address, BYTE count, std::string* content);

// Bytes that hexadecimal text gives (HexToBytes rules) into out, which holds
// outSize bytes (at most 255); -1, with nothing written, when the text gives
// more than outSize bytes.
int32_t ParseFlashBytes(const char* text, BYTE* out, int32_t outSize);

// Writes the bytes of hexadecimal text at address. *count (may be null) gets
// the number of bytes the text gave, -1 when they do not fit the buffer;
// more than kMaxWriteData bytes are refused without sending.
const char* RunWriteFlash(DWORD address, const char* hexText, int32_t* count);
