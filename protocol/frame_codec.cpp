// The frame codec of the reader device channel: request frames built into
// the transmit buffer, answer frames recognised in the receive buffer.
#include <cstring>

#include "link/lls.h"
#include "util/pack.h"

namespace {
constexpr BYTE kSeqBit = 0x80;
constexpr BYTE kAnsLenMask = 0x7F;
// Start byte, length byte and check byte around an answer's m counted bytes.
constexpr int32_t kAnsOverhead = 3;
}  // namespace

int32_t CLls::BuildFrame(BYTE code, const BYTE* payload, BYTE length) {
  if (length > kMaxPayload) return 0;
  if (payload == nullptr && length > 0) return 0;
  std::memset(m_byTxBuf, 0, sizeof(m_byTxBuf));
  m_byTxBuf[0] = kFrameStart;
  m_byTxBuf[1] = static_cast<BYTE>(length + 1);
  m_byTxBuf[2] = static_cast<BYTE>(code | m_bySeq);
  m_bySeq ^= kSeqBit;
  if (length > 0) std::memcpy(m_byTxBuf + 3, payload, length);
  m_byTxBuf[3 + length] = XorSum(m_byTxBuf + 2, static_cast<WORD>(length + 1));
  m_nTxLen = length + 4;
  return m_nTxLen;
}

int32_t CLls::ScanAnswer(const BYTE* bytes, int32_t count, int32_t* start, int32_t* settled) {
  *start = -1;
  *settled = 0;
  if (count < 4) return -1;
  // The last two positions cannot start a frame yet: a start byte there
  // needs its length byte and one more byte before it can be judged.
  int32_t i = 0;
  while (count - i >= kAnsOverhead && bytes[i] != kFrameStart) ++i;
  *settled = i;
  if (count - i < kAnsOverhead) return -2;
  *start = i;
  int32_t m = bytes[i + 1] & kAnsLenMask;
  if (count - i < m + kAnsOverhead) return -3;
  *settled = i + m + kAnsOverhead;
  // A zero length leaves no answer code; such a frame is no answer at all.
  if (m == 0) return -4;
  if (XorSum(bytes + i + 2, static_cast<WORD>(m)) != bytes[i + 2 + m]) return -4;
  return 0;
}

int32_t CLls::ParseFrame() {
  int32_t count = m_nRxCount;
  // The TCP path sets the count itself; never read past the buffer.
  if (count > kRxBufSize) count = kRxBufSize;
  int32_t start = 0;
  int32_t settled = 0;
  int32_t result = ScanAnswer(m_byRxBuf, count, &start, &settled);
  if (result != 0) return result;
  int32_t m = m_byRxBuf[start + 1] & kAnsLenMask;
  m_byAnsCode = m_byRxBuf[start + 2];
  m_byAnsLen = static_cast<BYTE>(m - 1);
  std::memcpy(m_byAnsData, m_byRxBuf + start + 3, static_cast<size_t>(m - 1));
  return 0;
}

void CLls::AppendReceived(const BYTE* piece, int32_t count) {
  if (piece == nullptr || count <= 0) return;
  CAutoLock lock(&m_rxLock);
  // All or nothing: a piece that does not fit is dropped whole.
  if (m_nRxCount < 0 || count > kRxBufSize - m_nRxCount) return;
  std::memcpy(m_byRxBuf + m_nRxCount, piece, static_cast<size_t>(count));
  m_nRxCount += count;
}

void CLls::Discard(int32_t count) {
  if (count < 1 || count > kRxBufSize) return;
  CAutoLock lock(&m_rxLock);
  int32_t held = m_nRxCount;
  if (held < 0 || held > kRxBufSize) held = held < 0 ? 0 : kRxBufSize;
  if (count > held) count = held;
  std::memmove(m_byRxBuf, m_byRxBuf + count, static_cast<size_t>(held - count));
  std::memset(m_byRxBuf + held - count, 0, static_cast<size_t>(count));
  m_nRxCount = held - count;
}
