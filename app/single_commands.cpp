#include "app/single_commands.h"

#include <cctype>
#include <cstdio>

#include "app/download_control.h"
#include "protocol/flow.h"
#include "state/globals.h"
#include "util/pack.h"

const char* RunEnterIap() {
  if (IsWorkerActive()) return kTextWorkerBusy;
  for (int attempt = 0; attempt < kEnterIapTries && !g_bCommandAborted.load(); ++attempt) {
    if (theFlow.EnterIap()) return kTextEnterIapDone;
    SleepMs(kEnterIapPauseMs);
  }
  return kTextCheckConnection;
}

const char* RunExitIap() {
  if (IsWorkerActive()) return kTextWorkerBusy;
  return theFlow.ExitIap() == 1 ? kTextExitIapDone : kTextCheckConnection;
}

const char* RunReadFlash(DWORD address, BYTE count, std::string* content) {
  if (IsWorkerActive()) return kTextWorkerBusy;
  BYTE data[kFlashBufferSize];
  // An answer payload never exceeds the buffer, so larger counts fail in
  // ReadFlash; checked here too so the buffer bound does not rest on that.
  if (count > kFlashBufferSize || theFlow.ReadFlash(address, data, count) != 1) return kTextCheckConnection;
  content->clear();
  for (int i = 0; i < count; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", data[i]);
    content->append(hex);
  }
  return kTextReadFlashDone;
}

namespace {
// Bytes HexToBytes makes of text: one for every two digits of a run of
// digits, and one for a digit left over at the end of a run.
size_t HexByteCount(const char* text) {
  size_t bytes = 0;
  size_t run = 0;
  for (const char* p = text;; ++p) {
    if (*p != '\0' && std::isxdigit(static_cast<unsigned char>(*p)) != 0) {
      ++run;
      continue;
    }
    bytes += (run + 1) / 2;
    run = 0;
    if (*p == '\0') return bytes;
  }
}
}  // namespace

int32_t ParseFlashBytes(const char* text, BYTE* out, int32_t outSize) {
  // HexToBytes has no bound of its own and counts in one byte, so the text
  // is measured first; wide separators alone never make it too long.
  if (HexByteCount(text) > static_cast<size_t>(outSize)) return -1;
  return HexToBytes(text, out);
}

const char* RunWriteFlash(DWORD address, const char* hexText, int32_t* count) {
  if (IsWorkerActive()) return kTextWorkerBusy;
  BYTE data[kFlashBufferSize];
  const int32_t got = ParseFlashBytes(hexText, data, kFlashBufferSize);
  if (count != nullptr) *count = got;
  if (got < 0 || got > kMaxWriteData) return kTextCheckConnection;
  return theFlow.WriteFlash(address, data, static_cast<BYTE>(got)) == 1 ? kTextWriteFlashDone : kTextCheckConnection;
}
