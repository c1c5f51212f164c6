#include "app/single_commands.h"

#include <cstdio>
#include <cstring>

#include "app/download_control.h"
#include "app/globals.h"
#include "util/pack.h"

const char* RunEnterIap() {
  if (IsWorkerActive()) return kTextWorkerBusy;
  for (int attempt = 0; attempt < kEnterIapTries; ++attempt) {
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

int32_t ParseFlashBytes(const char* text, BYTE* out, int32_t outSize) {
  // HexToBytes needs room for (length + 1) / 2 bytes and counts in one byte;
  // longer text is refused before it is parsed.
  BYTE scratch[256];
  const size_t length = std::strlen(text);
  if ((length + 1) / 2 > sizeof scratch - 1) return -1;
  const BYTE got = HexToBytes(text, scratch);
  if (got > outSize) return -1;
  std::memcpy(out, scratch, got);
  return got;
}

const char* RunWriteFlash(DWORD address, const char* hexText, int32_t* count) {
  if (IsWorkerActive()) return kTextWorkerBusy;
  BYTE data[kFlashBufferSize];
  const int32_t got = ParseFlashBytes(hexText, data, kFlashBufferSize);
  if (count != nullptr) *count = got;
  if (got < 0 || got > kMaxWriteData) return kTextCheckConnection;
  return theFlow.WriteFlash(address, data, static_cast<BYTE>(got)) == 1 ? kTextWriteFlashDone : kTextCheckConnection;
}
