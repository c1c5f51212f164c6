// The bootloader command set, on the reader device channel.
#pragma once

#include "link/lls.h"
#include "link/skt_comm.h"
#include "platform/win_types.h"

// Request codes of the bootloader.
constexpr BYTE kCmdEnterIap = 0x30;
constexpr BYTE kCmdErase = 0x31;
constexpr BYTE kCmdWrite = 0x32;
constexpr BYTE kCmdWriteFlash = 0x33;
constexpr BYTE kCmdExitIap = 0x35;
constexpr BYTE kCmdReadFlash = 0x36;

constexpr DWORD kImageStartAddr = 0x08004000;
constexpr DWORD kInfoRecordAddr = 0x08003000;
constexpr DWORD kFlashPageSize = 1024;
constexpr BYTE kMaxWriteData = 124;
constexpr int32_t kStageSize = 128;

class flow : public CLls, public CSktComm {
 public:
  flow();
  ~flow();

  BYTE EnterIap();
  BYTE EraseImage();
  BYTE WriteChunk(DWORD address, const BYTE* data, BYTE length);
  BYTE WriteInfo();
  BYTE WriteFlash(DWORD address, const BYTE* data, BYTE length);
  BYTE ExitIap();
  BYTE ReadFlash(DWORD address, BYTE* buffer, BYTE count);

  DWORD m_nStartAddr;
  DWORD m_nImageSize;
  DWORD m_nPageSize;
  DWORD m_nInfoAddr;
  BYTE m_byStage[kStageSize];
};
