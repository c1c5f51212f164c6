// Reading the written image back before the information record goes out,
// so that a unit never boots an image that differs from the file. The
// worker runs it when g_bVerifyImage is 1 (the command-line tool's
// "download --verify"; the window never sets it) and whenever the link
// misbehaved during the download, since a write may then have been
// confirmed by an answer to an earlier request.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/win_types.h"
#include "protocol/download_view.h"

extern std::atomic<BYTE> g_bVerifyImage;
// Why the last download read its image back; empty when it did not. Written
// by the worker, read once it has ended.
extern std::string g_strReadBackWhy;

constexpr const char* kTextVerifying = "Verifying...";
constexpr const char* kTextVerifyFinished = "Verify finished!";

// The largest read whose answer arrives well within a command's limit: on
// TCP the largest multiple of 4 that an answer can carry; on a serial line
// what half the limit carries at the baud rate (10 bits a byte), less the
// frame's 4 bytes, in multiples of 4 and at least 4.
BYTE VerifyPieceBytes(bool serial, int32_t baudRate, int32_t limitMs);

// The byte count of the next read: at most pieceBytes and what is left, and
// never the count of the read before it, so that a late answer to that read
// cannot pass for this one's (older reads are answered before it, in order).
BYTE NextReadCount(int32_t remaining, BYTE previous, BYTE pieceBytes);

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
