// The channel's frame codec over any received bytes. The first byte picks
// the exercise, the rest is its material:
//   0: the bytes as one arrival, parsed, against a model of the documented
//      search (first start byte only, 7-bit length, XOR over code and payload);
//   1: a run of appends and discards (each step: one byte for its kind and
//      size, then the appended bytes) against a model buffer with the
//      all-or-nothing rule;
//   2: a request frame built from the bytes, read back as an answer.
#include <algorithm>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "link/lls.h"

namespace fuzz {

namespace {
struct ModelAnswer {
  int32_t result = -1;
  uint8_t code = 0;
  std::vector<uint8_t> payload;
};

ModelAnswer ModelParse(const std::vector<uint8_t>& held) {
  ModelAnswer a;
  const size_t k = held.size();
  if (k < 4) return a;
  // A start byte counts only where at least two more bytes follow it.
  auto start = std::find(held.begin(), held.end() - 2, kFrameStart);
  if (start == held.end() - 2) {
    a.result = -2;
    return a;
  }
  const size_t i = static_cast<size_t>(start - held.begin());
  const size_t m = held[i + 1] & 0x7Fu;
  if (k - i < m + 3) {
    a.result = -3;
    return a;
  }
  uint8_t check = 0;
  for (size_t j = i + 2; j < i + 2 + m; ++j) check ^= held[j];
  if (m == 0 || check != held[i + 2 + m]) {
    a.result = -4;
    return a;
  }
  a.result = 0;
  a.code = held[i + 2];
  a.payload.assign(held.begin() + i + 3, held.begin() + i + 2 + m);
  return a;
}

void CheckAnswerFields(const CLls& c) { FUZZ_CHECK(c.m_byAnsLen <= 126, "an answer length beyond what a frame can carry"); }

void ParseOnce(CLls& c, const uint8_t* data, size_t size) {
  const size_t n = std::min(size, static_cast<size_t>(kRxBufSize));
  std::copy(data, data + n, c.m_byRxBuf);
  c.m_nRxCount = static_cast<int32_t>(n);
  const std::vector<uint8_t> held(data, data + n);
  const ModelAnswer want = ModelParse(held);
  const BYTE codeBefore = c.m_byAnsCode;
  const BYTE lenBefore = c.m_byAnsLen;
  const int32_t got = c.ParseFrame();
  // An answer of length 0 carries no code: taking it or calling it damaged are both sound.
  const bool empty = want.result == -4 && got == 0;
  FUZZ_CHECK(got == want.result || empty, "ParseFrame's result differs from the model");
  CheckAnswerFields(c);
  if (got == 0 && !empty) {
    FUZZ_CHECK(c.m_byAnsCode == want.code, "ParseFrame took another answer code than the model");
    FUZZ_CHECK(c.m_byAnsLen == want.payload.size(), "ParseFrame took another payload length than the model");
    FUZZ_CHECK(std::equal(want.payload.begin(), want.payload.end(), c.m_byAnsData), "ParseFrame took other payload bytes");
  } else if (got != 0) {
    FUZZ_CHECK(c.m_byAnsCode == codeBefore && c.m_byAnsLen == lenBefore, "a failed parse changed the answer fields");
  }
}

void AppendAndDiscard(CLls& c, const uint8_t* data, size_t size) {
  std::vector<uint8_t> model;
  c.m_nRxCount = 0;
  size_t at = 0;
  while (at < size) {
    const uint8_t step = data[at++];
    // Sizes up to about 12 KiB, so that the 10 KiB buffer fills up and overflows.
    const int32_t amount = (step & 0x7F) * 97;
    if (step & 0x80) {
      c.Discard(amount);
      if (amount >= 1 && amount <= kRxBufSize) model.erase(model.begin(), model.begin() + std::min<size_t>(amount, model.size()));
    } else {
      std::vector<uint8_t> piece(static_cast<size_t>(amount));
      for (size_t j = 0; j < piece.size(); ++j) piece[j] = at < size ? data[at++] : static_cast<uint8_t>(j);
      c.AppendReceived(piece.data(), amount);
      if (amount > 0 && model.size() + piece.size() <= static_cast<size_t>(kRxBufSize)) {
        model.insert(model.end(), piece.begin(), piece.end());
      }
    }
    FUZZ_CHECK(c.m_nRxCount == static_cast<int32_t>(model.size()), "the held count differs from the model");
    FUZZ_CHECK(std::equal(model.begin(), model.end(), c.m_byRxBuf), "the held bytes differ from the model");
  }
}

void BuildThenParse(CLls& c, const uint8_t* data, size_t size) {
  if (size < 1) return;
  const BYTE code = data[0] & 0x7F;
  const BYTE length = static_cast<BYTE>(std::min<size_t>(size - 1, 255));
  const BYTE seq = c.m_bySeq;
  const int32_t built = c.BuildFrame(code, data + 1, length);
  if (length > kMaxPayload) {
    FUZZ_CHECK(built == 0 && c.m_bySeq == seq, "an oversized payload was built");
    return;
  }
  FUZZ_CHECK(built == length + 4 && c.m_nTxLen == built, "a frame of the wrong length");
  FUZZ_CHECK(c.m_bySeq == (seq ^ 0x80), "the sequence bit did not alternate");
  // An answer's length byte holds 7 bits, and its payload at most 126 bytes.
  if (length > 126) return;
  std::copy(c.m_byTxBuf, c.m_byTxBuf + built, c.m_byRxBuf);
  c.m_nRxCount = built;
  FUZZ_CHECK(c.ParseFrame() == 0, "a built frame does not parse");
  FUZZ_CHECK(c.m_byAnsCode == (code | seq), "a built frame parses to another code");
  FUZZ_CHECK(c.m_byAnsLen == length && std::equal(data + 1, data + 1 + length, c.m_byAnsData),
             "a built frame parses to another payload");
}
}  // namespace

int AnswerFrame(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // One channel for every input: closing one pauses, and every check here
  // is against the state the input found.
  static CLls channel;
  switch (data[0] % 3) {
    case 0: ParseOnce(channel, data + 1, size - 1); break;
    case 1: AppendAndDiscard(channel, data + 1, size - 1); break;
    default: BuildThenParse(channel, data + 1, size - 1); break;
  }
  return 0;
}

}  // namespace fuzz
