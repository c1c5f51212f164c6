// Reading the written image back before the information record goes out,
// so that a unit never boots an image that differs from the file. The
// worker runs it only when g_bVerifyImage is 1; the window never sets it,
// the command-line tool does for "download --verify".
#pragma once

#include <atomic>
#include <cstdio>

#include "platform/win_types.h"
#include "protocol/download_view.h"

extern std::atomic<BYTE> g_bVerifyImage;

constexpr const char* kTextVerifying = "Verifying...";
constexpr const char* kTextVerifyFinished = "Verify finished!";

// The largest read whose answer arrives well within a command's limit: on
// TCP the largest multiple of 4 that an answer can carry; on a serial line
// what half the limit carries at the baud rate (10 bits a byte), less the
// frame's 4 bytes, in multiples of 4 and at least 4.
BYTE VerifyPieceBytes(bool serial, int32_t baudRate, int32_t limitMs);

enum class VerifyResult { kSame, kDiffers, kNoAnswer, kFileError, kAborted };

// Compares size bytes of the open image with flash from startAddr through
// theFlow.ReadFlash in pieces, each read tried up to three times; keeps
// going only while g_bRunning is 1. On kDiffers and kNoAnswer *address gets
// the address of the first differing byte or of the piece not read, and for
// kDiffers *wrote and *readByte the two bytes.
VerifyResult CompareWithFlash(FILE* image, int32_t size, DWORD startAddr, BYTE pieceBytes, DWORD* address,
                              BYTE* wrote, BYTE* readByte);

// The worker's step between the last piece and the information record:
// shows the texts and returns true only when flash holds the image.
bool VerifyImage(IDownloadView* view);
