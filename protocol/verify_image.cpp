#include "protocol/verify_image.h"

#include <cstring>

#include "app/globals.h"
#include "platform/file_io.h"
#include "protocol/flow.h"

std::atomic<BYTE> g_bVerifyImage{0};
std::string g_strReadBackWhy;

namespace {
constexpr int32_t kBitsPerByte = 10;  // start, 8 data, stop
constexpr int32_t kFrameBytes = 4;    // start, length, code, check around the data
constexpr BYTE kLargestPiece = 120;   // a multiple of 4 within the 126 an answer carries
// Reads change nothing on the unit, so a piece is asked for again when an
// answer went astray (a late answer to an earlier request takes the place of
// the read's own on a slow line).
constexpr int kReadTries = 3;

bool StillRunning() { return g_bRunning.load() == 1; }
}  // namespace

BYTE VerifyPieceBytes(bool serial, int32_t baudRate, int32_t limitMs) {
  if (!serial) return kLargestPiece;
  const int64_t carried = int64_t{baudRate} * (limitMs / 2) / (kBitsPerByte * 1000) - kFrameBytes;
  const int64_t piece = carried / 4 * 4;
  if (piece < 4) return 4;
  return piece > kLargestPiece ? kLargestPiece : static_cast<BYTE>(piece);
}

BYTE NextReadCount(int32_t remaining, BYTE previous, BYTE pieceBytes) {
  BYTE n = remaining < pieceBytes ? static_cast<BYTE>(remaining) : pieceBytes;
  if (n == previous && n > 1) --n;
  return n;
}

VerifyResult CompareWithFlash(FILE* image, int32_t size, DWORD startAddr, BYTE pieceBytes, DWORD* address,
                              BYTE* wrote, BYTE* readByte) {
  BYTE expected[kLargestPiece];
  BYTE actual[kLargestPiece];
  if (pieceBytes < 2 || pieceBytes > kLargestPiece) pieceBytes = kLargestPiece;
  BYTE previous = 0;
  for (int32_t done = 0; done < size;) {
    const BYTE n = NextReadCount(size - done, previous, pieceBytes);
    previous = n;
    if (std::fread(expected, 1, n, image) != n) return VerifyResult::kFileError;
    const DWORD at = startAddr + static_cast<DWORD>(done);
    bool read = false;
    for (int i = 0; i < kReadTries && !read; ++i) read = theFlow.ReadFlash(at, actual, n) == 1;
    if (!read) {
      *address = at;
      return VerifyResult::kNoAnswer;
    }
    for (BYTE i = 0; i < n; ++i) {
      if (expected[i] != actual[i]) {
        *address = at + i;
        *wrote = expected[i];
        *readByte = actual[i];
        return VerifyResult::kDiffers;
      }
    }
    done += n;
    if (!StillRunning()) return VerifyResult::kAborted;
  }
  return VerifyResult::kSame;
}

bool VerifyImage(IDownloadView* view) {
  view->SetDlgItemText(kIdcStatus, kTextVerifying);
  FILE* image = platform::OpenFileUtf8(g_strFilePath.c_str(), "rb");
  if (image == nullptr) {
    view->SetStatusText("Verify Error: the image file cannot be read again");
    return false;
  }
  const bool serial = theApp.m_bComOpen.load() == 1;
  const BYTE piece = VerifyPieceBytes(serial, theFlow.m_port.BaudRate(), kReadSerialLimitMs);
  DWORD address = 0;
  BYTE wrote = 0;
  BYTE read = 0;
  const VerifyResult result =
      CompareWithFlash(image, g_nFileSize.load(), theFlow.m_nStartAddr, piece, &address, &wrote, &read);
  std::fclose(image);
  char text[96];
  switch (result) {
    case VerifyResult::kSame:
      view->SetDlgItemText(kIdcStatus, kTextVerifyFinished);
      return true;
    case VerifyResult::kDiffers:
      std::snprintf(text, sizeof text, "Verify Error at 0x%08X: wrote %02X, read %02X", static_cast<unsigned>(address),
                    wrote, read);
      break;
    case VerifyResult::kNoAnswer:
      std::snprintf(text, sizeof text, "Verify Error: the unit did not confirm reading 0x%08X",
                    static_cast<unsigned>(address));
      break;
    case VerifyResult::kFileError:
      std::snprintf(text, sizeof text, "Verify Error: the image file ended early");
      break;
    case VerifyResult::kAborted:
      return false;
  }
  view->SetStatusText(text);
  return false;
}
