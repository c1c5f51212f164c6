// The channel's frame buffers: requests built with the sequence bit into
// the transmit buffer, received pieces held, answers taken and bytes dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "link/lls.h"
#include "util/pack.h"

namespace {
using Bytes = std::vector<BYTE>;

// A copy of the m_nTxLen bytes of the current frame, which stays valid when the next BuildFrame
// overwrites the buffer.
Bytes TxFrame(const CLls& c) { return Bytes(c.m_byTxBuf, c.m_byTxBuf + c.m_nTxLen); }

// Puts bytes at the front of the receive buffer directly, without AppendReceived and its room
// check. The caller must keep them within the buffer, and bytes behind them stay as they were.
void Hold(CLls& c, const Bytes& bytes) {
  std::memcpy(c.m_byRxBuf, bytes.data(), bytes.size());
  c.m_nRxCount = static_cast<int32_t>(bytes.size());
}

bool AllZero(const BYTE* from, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (from[i] != 0) return false;
  }
  return true;
}

// The channel holds over 11 KB of buffers: keep it off the test's stack.
std::unique_ptr<CLls> NewChannel() { return std::make_unique<CLls>(); }

TEST(BuildFrame, SequenceBitAlternatesFromZero) {
  auto c = NewChannel();
  EXPECT_EQ(c->BuildFrame(0x30, nullptr, 0), 4);
  EXPECT_EQ(TxFrame(*c), (Bytes{0xAA, 0x01, 0x30, 0x30}));
  // The same code again now carries bit 7, 0x30 | 0x80 = 0xB0, and the check byte covers the code
  // with that bit. The third frame below has it clear again.
  EXPECT_EQ(c->BuildFrame(0x30, nullptr, 0), 4);
  EXPECT_EQ(TxFrame(*c), (Bytes{0xAA, 0x01, 0xB0, 0xB0}));
  const BYTE payload[] = {0x00, 0x40, 0x00, 0x08};
  EXPECT_EQ(c->BuildFrame(0x32, payload, 4), 8);
  EXPECT_EQ(TxFrame(*c), (Bytes{0xAA, 0x05, 0x32, 0x00, 0x40, 0x00, 0x08, 0x7A}));
}

TEST(BuildFrame, LongestPayloadAndBytesBehindTheFrame) {
  auto c = NewChannel();
  BYTE payload[kMaxPayload];
  for (int i = 0; i < kMaxPayload; ++i) payload[i] = static_cast<BYTE>(i * 7 + 1);
  ASSERT_EQ(c->BuildFrame(0x32, payload, kMaxPayload), 132);
  EXPECT_EQ(c->m_nTxLen, 132);
  EXPECT_EQ(c->m_byTxBuf[0], 0xAA);
  // 0x81 is 129, the code and 128 payload bytes. The full value is sent, with bit 7 as part of the
  // length.
  EXPECT_EQ(c->m_byTxBuf[1], 0x81);
  EXPECT_EQ(c->m_byTxBuf[2], 0x32);
  EXPECT_EQ(std::memcmp(c->m_byTxBuf + 3, payload, kMaxPayload), 0);
  // The check byte lies behind 3 header bytes and 128 payload bytes, at index 131, and folds the
  // 129 bytes from the code on.
  EXPECT_EQ(c->m_byTxBuf[131], XorSum(c->m_byTxBuf + 2, 129));
  // A shorter frame next leaves nothing of the long one behind it.
  ASSERT_EQ(c->BuildFrame(0x35, nullptr, 0), 4);
  // Everything from the fourth byte to the end of the buffer must be zero, though the frame before
  // filled 132 bytes.
  EXPECT_TRUE(AllZero(c->m_byTxBuf + 4, kTxBufSize - 4));
}

TEST(BuildFrame, RefusedPayloadChangesNothing) {
  struct Case {
    const char* name;
    const BYTE* payload;
    BYTE length;
  };
  static const BYTE big[129] = {1, 2, 3};
  // The length is a BYTE, so 255 is the largest a caller can pass and 129 the first one too long.
  // The null payload claims 4 bytes it does not have.
  const Case cases[] = {{"129 bytes", big, 129}, {"255 bytes", big, 255}, {"no payload bytes", nullptr, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = NewChannel();
    // A good frame first, so that the buffer, the length and the sequence bit all hold something a
    // refusal could spoil.
    ASSERT_EQ(c->BuildFrame(0x31, nullptr, 0), 4);
    BYTE before[kTxBufSize];
    std::memcpy(before, c->m_byTxBuf, sizeof(before));
    EXPECT_EQ(c->BuildFrame(0x32, k.payload, k.length), 0);
    EXPECT_EQ(std::memcmp(before, c->m_byTxBuf, sizeof(before)), 0);
    EXPECT_EQ(c->m_nTxLen, 4);
    // The bit stays set for the next frame: a refused request does not use up its turn in the
    // alternation.
    EXPECT_EQ(c->m_bySeq, 0x80);
  }
}

// result holds the channel's numbers: 0 for an answer, -1 for too few bytes, -2 for no start byte,
// -3 for incomplete and -4 for damaged.
struct ParseCase {
  const char* name;
  Bytes held;
  int32_t result;
  BYTE code;          // when result is 0
  Bytes payload;      // when result is 0
  int32_t start;      // of the answer's start byte, -1 when none
  int32_t settled;    // leading bytes no later answer can use
};

// Length 0x7F is 127, the code and 126 payload bytes. With start, length and check byte the frame
// takes 130.
Bytes LongestAnswer() {
  Bytes f{0xAA, 0x7F, 0x70};
  for (int i = 0; i < 126; ++i) f.push_back(static_cast<BYTE>(i));
  f.push_back(XorSum(f.data() + 2, 127));
  return f;
}

// Every kind of held bytes, through the channel: the answer's fields are
// taken from where the codec found them, or left as they were. The codec's
// own tests hold the finer cases.
TEST(ParseFrame, ResultsAndAnswerFields) {
  Bytes longest = LongestAnswer();
  // Drops start, length and code at the front and the check byte at the end.
  Bytes longestPayload(longest.begin() + 3, longest.end() - 1);
  const ParseCase cases[] = {
      {"answer", {0xAA, 0x02, 0x70, 0x00, 0x70}, 0, 0x70, {0x00}, 0, 5},
      {"leading bytes skipped", {0x11, 0x22, 0xAA, 0x02, 0x70, 0x00, 0x70}, 0, 0x70, {0x00}, 2, 7},
      {"answer without payload", {0xAA, 0x01, 0x71, 0x71}, 0, 0x71, {}, 0, 4},
      {"longest answer", longest, 0, 0x70, longestPayload, 0, 130},
      {"three bytes", {0xAA, 0x02, 0x70}, -1, 0, {}, -1, 0},
      {"no start byte", {0x11, 0x22, 0x33, 0x44}, -2, 0, {}, -1, 2},
      {"check byte missing", {0x11, 0xAA, 0x02, 0x70, 0x00}, -3, 0, {}, 1, 1},
      {"check byte wrong", {0xAA, 0x02, 0x70, 0x00, 0x71}, -4, 0, {}, 0, 5},
  };
  for (const ParseCase& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = NewChannel();
    // Marks in the code, length and data fields, none of them equal to what a parse would store,
    // so that a failed parse that touches a field is noticed.
    c->m_byAnsCode = 0xEE;
    c->m_byAnsLen = 0x11;
    std::memset(c->m_byAnsData, 0x5A, sizeof(c->m_byAnsData));
    Hold(*c, k.held);
    EXPECT_EQ(c->ParseFrame(), k.result);
    if (k.result == 0) {
      EXPECT_EQ(c->m_byAnsCode, k.code);
      EXPECT_EQ(Bytes(c->m_byAnsData, c->m_byAnsData + c->m_byAnsLen), k.payload);
    } else {
      EXPECT_EQ(c->m_byAnsCode, 0xEE);
      EXPECT_EQ(c->m_byAnsLen, 0x11);
      EXPECT_TRUE(std::all_of(c->m_byAnsData, c->m_byAnsData + kAnsDataSize, [](BYTE b) { return b == 0x5A; }));
    }
    // Parsing takes nothing out of the buffer.
    EXPECT_EQ(c->m_nRxCount, static_cast<int32_t>(k.held.size()));
    // Both start at 0 although the expected start may be -1, so ScanAnswer has to write it even
    // when it finds no answer.
    int32_t start = 0;
    int32_t settled = 0;
    // The static scan works on the bytes alone and must agree with what ParseFrame returned for
    // the same bytes.
    EXPECT_EQ(CLls::ScanAnswer(k.held.data(), static_cast<int32_t>(k.held.size()), &start, &settled), k.result);
    EXPECT_EQ(start, k.start);
    EXPECT_EQ(settled, k.settled);
  }
}

TEST(ParseFrame, FrameCompletedByALaterPiece) {
  auto c = NewChannel();
  const BYTE first[] = {0xAA, 0x02, 0x70, 0x00};
  const BYTE last[] = {0x70};
  c->AppendReceived(first, 4);
  // The incomplete result leaves the four bytes in place. The fifth is appended behind them and
  // completes the check: 0x70 ^ 0x00 = 0x70.
  EXPECT_EQ(c->ParseFrame(), -3);
  c->AppendReceived(last, 1);
  EXPECT_EQ(c->ParseFrame(), 0);
  EXPECT_EQ(c->m_byAnsCode, 0x70);
  EXPECT_EQ(c->m_byAnsLen, 1);
}

TEST(AppendReceived, WholePieceOrNothing) {
  constexpr int32_t kReceiveHeld = 10240;  // bytes the receive buffer holds
  auto c = NewChannel();
  std::vector<BYTE> fill(10200, 0x11);
  c->AppendReceived(fill.data(), 10200);
  ASSERT_EQ(c->m_nRxCount, 10200);
  std::vector<BYTE> big(100, 0x22);
  // 10200 + 100 would pass 10240, so the piece is dropped whole. The 40 free bytes stay zero,
  // which shows that no part of it was copied.
  c->AppendReceived(big.data(), 100);
  EXPECT_EQ(c->m_nRxCount, 10200);
  EXPECT_TRUE(AllZero(c->m_byRxBuf + 10200, 40));
  std::vector<BYTE> fits(40, 0x33);
  // Exactly the room that is left, 10200 + 40 = 10240, is accepted. After that even a single byte
  // is refused and the last one held stays 0x33.
  c->AppendReceived(fits.data(), 40);
  EXPECT_EQ(c->m_nRxCount, kReceiveHeld);
  EXPECT_EQ(c->m_byRxBuf[10199], 0x11);
  EXPECT_EQ(c->m_byRxBuf[10200], 0x33);
  EXPECT_EQ(c->m_byRxBuf[kReceiveHeld - 1], 0x33);
  const BYTE one = 0x44;
  c->AppendReceived(&one, 1);
  EXPECT_EQ(c->m_nRxCount, kReceiveHeld);
  EXPECT_EQ(c->m_byRxBuf[kReceiveHeld - 1], 0x33);
}

TEST(Discard, RemovesFromTheFrontAndZeroesTheFreedTail) {
  struct Case {
    const char* name;
    Bytes held;
    int32_t discard;
    Bytes left;
  };
  // A count from 1 up to kRxBufSize is honoured, even above what is held; outside that range the
  // call does nothing.
  const Case cases[] = {
      {"zero changes nothing", {1, 2, 3}, 0, {1, 2, 3}},
      {"negative changes nothing", {1, 2, 3}, -1, {1, 2, 3}},
      {"over the buffer size changes nothing", {1, 2, 3}, kRxBufSize + 1, {1, 2, 3}},
      {"more than held empties", {1, 2, 3}, 5, {}},
      {"the buffer size empties", {1, 2, 3}, kRxBufSize, {}},
      {"part moves the rest to the front", {1, 2, 3, 4, 5}, 2, {3, 4, 5}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = NewChannel();
    Hold(*c, k.held);
    c->Discard(k.discard);
    EXPECT_EQ(Bytes(c->m_byRxBuf, c->m_byRxBuf + c->m_nRxCount), k.left);
    // Looks at the places the discarded bytes gave up: with 5 held and 2 dropped, 3 4 5 move to
    // the front and indexes 3 and 4 must be zero. Otherwise old bytes would remain behind the
    // count.
    EXPECT_TRUE(AllZero(c->m_byRxBuf + k.left.size(), k.held.size() - k.left.size()));
  }
}
}  // namespace
