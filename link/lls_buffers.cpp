// The channel's frame buffers: requests built into the transmit buffer,
// received bytes held in the receive buffer and answers taken from it. The
// wire format itself is the codec's.
#include <cstring>

#include "codec/frame_codec.h"
#include "link/lls.h"

int32_t CLls::BuildFrame(BYTE code, const BYTE* payload, BYTE length) {
  const int32_t built = EncodeRequest(static_cast<BYTE>(code | m_bySeq), ByteSpan{payload, length},
                                      MutableByteSpan{m_byTxBuf, kTxBufSize});
  if (built == 0) return 0;
  // Nothing of a longer earlier frame stays behind this one.
  std::memset(m_byTxBuf + built, 0, static_cast<size_t>(kTxBufSize - built));
  m_bySeq ^= kSeqBit;
  m_nTxLen = built;
  return m_nTxLen;
}

int32_t CLls::ScanAnswer(const BYTE* bytes, int32_t count, int32_t* start, int32_t* settled) {
  const AnswerScan scan = FindAnswer(ByteSpan{bytes, count});
  *start = scan.start;
  *settled = scan.settled;
  return scan.result;
}

int32_t CLls::ParseFrame() {
  int32_t count = m_nRxCount;
  // The TCP path sets the count itself; never read past the buffer.
  if (count > kRxBufSize) count = kRxBufSize;
  const AnswerScan scan = FindAnswer(ByteSpan{m_byRxBuf, count});
  if (scan.result != kParseOk) return scan.result;
  m_byAnsCode = scan.code;
  m_byAnsLen = static_cast<BYTE>(scan.payload.size);
  std::memcpy(m_byAnsData, scan.payload.data, static_cast<size_t>(scan.payload.size));
  return kParseOk;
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
