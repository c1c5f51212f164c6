// The wire format as pure functions: requests encoded into a caller's
// buffer, the first answer found in received bytes.
#include "codec/frame_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// The view borrows the vector's storage, so the vector must outlive it and must not grow
// meanwhile. An empty vector gives size 0, with a pointer that may be null.
ByteSpan Span(const Bytes& bytes) { return ByteSpan{bytes.data(), static_cast<int32_t>(bytes.size())}; }

// The check byte, folded here rather than by the code under test.
uint8_t Xor(const Bytes& bytes, size_t from, size_t to) {
  // The range is half open. For a request 0x32 with payload 00 40 00 08 the fold runs 0x32 ^ 0x40
  // = 0x72, then 0x72 ^ 0x08 = 0x7A; the zero bytes change nothing.
  uint8_t sum = 0;
  for (size_t i = from; i < to; ++i) sum = static_cast<uint8_t>(sum ^ bytes[i]);
  return sum;
}

// Steps of 7 modulo 256, so Counting(3, 1) is 1, 8, 15. Since 7 is odd, no value repeats within
// 256 bytes, and a payload copied with an offset cannot compare equal.
Bytes Counting(size_t count, uint8_t first) {
  Bytes bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(first + i * 7));
  return bytes;
}

// A frame with a correct check byte (requests and answers share the shape);
// lengthByte overrides the length byte.
Bytes Frame(uint8_t code, const Bytes& payload, int lengthByte = -1) {
  // The length byte counts the code and the payload but not itself, the start byte or the check
  // byte, hence size + 1.
  Bytes f{0xAA, static_cast<uint8_t>(lengthByte < 0 ? payload.size() + 1 : lengthByte), code};
  f.insert(f.end(), payload.begin(), payload.end());
  // The fold starts at index 2, the code. Start and length bytes stay outside it, so a lengthByte
  // override leaves the check byte correct.
  f.push_back(Xor(f, 2, f.size()));
  return f;
}

Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(EncodeRequest, FramesThePayload) {
  // 128 bytes is the largest payload the encoder takes: the length byte becomes 129 (0x81) and the
  // whole frame 132 bytes. One byte more is refused in the next test.
  const Bytes longest = Counting(128, 1);
  struct Case {
    const char* name;
    uint8_t codeByte;
    Bytes payload;
    Bytes frame;
  };
  const Case cases[] = {
      {"no payload", 0x30, {}, {0xAA, 0x01, 0x30, 0x30}},
      {"sequence bit taken as given", 0xB0, {}, {0xAA, 0x01, 0xB0, 0xB0}},
      {"address payload", 0x32, {0x00, 0x40, 0x00, 0x08}, {0xAA, 0x05, 0x32, 0x00, 0x40, 0x00, 0x08, 0x7A}},
      {"longest payload", 0x32, longest, Frame(0x32, longest)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Three bytes of room beyond the frame, filled with 0xEE, show whether the encoder writes past
    // the length it returns.
    Bytes out(k.frame.size() + 3, 0xEE);
    const int32_t built = EncodeRequest(k.codeByte, Span(k.payload), MutableByteSpan{out.data(), static_cast<int32_t>(out.size())});
    // This has to stop the case on a mismatch, because built is used as an iterator offset just
    // below.
    ASSERT_EQ(built, static_cast<int32_t>(k.frame.size()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + built), k.frame);
    // Bytes behind the frame are the caller's.
    EXPECT_EQ(Bytes(out.begin() + built, out.end()), Bytes(3, 0xEE));
  }
}

TEST(EncodeRequest, RefusesWithoutWriting) {
  const Bytes big = Counting(129, 1);
  const Bytes four{1, 2, 3, 4};
  struct Case {
    const char* name;
    ByteSpan payload;
    int32_t outSize;  // -1: no out buffer
  };
  const Case cases[] = {
      {"129 payload bytes", Span(big), 200},
      {"null payload with a length", ByteSpan{nullptr, 4}, 200},
      {"negative length", ByteSpan{four.data(), -1}, 200},
      {"out one byte short", Span(four), 7},
      {"no out buffer", Span(four), -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Bytes out(200, 0xEE);
    // An outSize of -1 becomes a null pointer with a size of 200. The room is ample, so only the
    // missing buffer can be the reason for the refusal.
    const MutableByteSpan target{k.outSize < 0 ? nullptr : out.data(), k.outSize < 0 ? 200 : k.outSize};
    EXPECT_EQ(EncodeRequest(0x32, k.payload, target), 0);
    // The whole buffer is compared, so a frame begun before the refusal would show, even behind
    // the size that was offered.
    EXPECT_EQ(out, Bytes(200, 0xEE));
  }
  // The counterpart of the case with 7 bytes: 4 payload bytes plus start, length, code and check
  // byte need exactly 8, and exactly 8 is enough.
  Bytes exact(8);
  EXPECT_EQ(EncodeRequest(0x32, Span(four), MutableByteSpan{exact.data(), 8}), 8);
}

struct FindCase {
  const char* name;
  Bytes held;
  int32_t result;
  // Index of the start byte in held, or -1 when the scan settled on none.
  int32_t start;
  int32_t settled;  // leading bytes no later answer can use
  uint8_t code;     // with kParseOk
  Bytes payload;    // with kParseOk
};

TEST(FindAnswer, ResultsPositionsAndFields) {
  // With bit 7 ignored the length byte reaches 127 at most, which leaves 126 payload bytes beside
  // the code. That is two fewer than a request may carry.
  const Bytes longestPayload = Counting(126, 0);
  const Bytes first = Frame(0x70, {0x00});
  const Bytes second = Frame(0x71, {0x01, 0x02});
  // A complete frame settles start + length + 3 bytes, good or damaged: two stray bytes and length
  // 2 give 2 + 2 + 3 = 7, and length 0 behind one stray byte gives 1 + 0 + 3 = 4. An incomplete
  // one settles only the bytes ahead of its start byte, as the rest may still arrive. Without a
  // usable start byte the last two held bytes stay unsettled.
  const FindCase cases[] = {
      {"answer", {0xAA, 0x02, 0x70, 0x00, 0x70}, kParseOk, 0, 5, 0x70, {0x00}},
      {"stray bytes ahead", {0x11, 0x22, 0xAA, 0x02, 0x70, 0x00, 0x70}, kParseOk, 2, 7, 0x70, {0x00}},
      {"length bit 7 ignored", {0xAA, 0x82, 0x70, 0x00, 0x70}, kParseOk, 0, 5, 0x70, {0x00}},
      {"answer without payload", {0xAA, 0x01, 0x71, 0x71}, kParseOk, 0, 4, 0x71, {}},
      {"bytes behind the answer", {0xAA, 0x02, 0x70, 0x00, 0x70, 0xAA, 0x01}, kParseOk, 0, 5, 0x70, {0x00}},
      {"two answers: the first is found", Joined(first, second), kParseOk, 0, 5, 0x70, {0x00}},
      {"longest answer", Frame(0x70, longestPayload), kParseOk, 0, 130, 0x70, longestPayload},
      {"longest answer, bit 7 set", Frame(0x70, longestPayload, 0xFF), kParseOk, 0, 130, 0x70, longestPayload},
      {"check byte missing", {0xAA, 0x02, 0x70, 0x00}, kParseIncomplete, 0, 0, 0, {}},
      {"length beyond the held bytes", {0x11, 0xAA, 0x7F, 0x70, 0x00, 0x70}, kParseIncomplete, 1, 1, 0, {}},
      {"check byte wrong", {0xAA, 0x02, 0x70, 0x00, 0x71}, kParseDamaged, 0, 5, 0, {}},
      {"empty", {}, kParseTooShort, -1, 0, 0, {}},
      {"three bytes", {0xAA, 0x02, 0x70}, kParseTooShort, -1, 0, 0, {}},
      {"no start byte", {0x11, 0x22, 0x33, 0x44}, kParseNoStart, -1, 2, 0, {}},
      {"start byte too near the end", {0x11, 0x22, 0xAA, 0x02}, kParseNoStart, -1, 2, 0, {}},
      {"only the first start byte counts", {0xAA, 0x05, 0xAA, 0x02, 0x70, 0x00, 0x70}, kParseIncomplete, 0, 0, 0, {}},
      {"damaged frame hides a good one", Joined({0xAA, 0x01, 0x30, 0x31}, first), kParseDamaged, 0, 4, 0, {}},
      {"zero length is no answer", {0xAA, 0x00, 0x00, 0x00}, kParseDamaged, 0, 3, 0, {}},
      {"zero length after a stray byte", {0x11, 0xAA, 0x80, 0x00}, kParseDamaged, 1, 4, 0, {}},
  };
  for (const FindCase& k : cases) {
    SCOPED_TRACE(k.name);
    const AnswerScan scan = FindAnswer(Span(k.held));
    EXPECT_EQ(scan.result, k.result);
    EXPECT_EQ(scan.start, k.start);
    EXPECT_EQ(scan.settled, k.settled);
    // Results other than kParseOk must leave the code at 0 and the payload empty, which is what
    // the table's last two columns hold for them.
    EXPECT_EQ(scan.code, k.code);
    EXPECT_EQ(Bytes(scan.payload.data, scan.payload.data + scan.payload.size), k.payload);
    if (k.result == kParseOk) {
      // The payload is a view into the received bytes, right behind the code.
      EXPECT_EQ(scan.payload.data, k.held.data() + k.start + 3);
    }
  }
}

TEST(FindAnswer, NothingToJudgeWithoutBytes) {
  const Bytes answer = Frame(0x70, {0x00});
  // A null pointer with a length, a negative length and a valid pointer with length 0 all have to
  // end like a buffer that is too short, with nothing settled.
  const ByteSpan spans[] = {{nullptr, 5}, {answer.data(), -1}, {answer.data(), 0}};
  for (const ByteSpan& span : spans) {
    const AnswerScan scan = FindAnswer(span);
    EXPECT_EQ(scan.result, kParseTooShort);
    EXPECT_EQ(scan.start, -1);
    EXPECT_EQ(scan.settled, 0);
  }
}

// A request has an answer's shape: every request the codec builds with up to
// 126 payload bytes is found whole by FindAnswer, which checks one against the other.
TEST(FindAnswer, FindsEveryRequestTheEncoderBuilds) {
  for (int32_t length = 0; length <= 126; ++length) {
    SCOPED_TRACE(length);
    const Bytes payload = Counting(static_cast<size_t>(length), static_cast<uint8_t>(length));
    Bytes out(kMaxPayload + kRequestOverhead);
    const int32_t built = EncodeRequest(0xB3, Span(payload), MutableByteSpan{out.data(), static_cast<int32_t>(out.size())});
    ASSERT_EQ(built, length + 4);
    const AnswerScan scan = FindAnswer(ByteSpan{out.data(), built});
    ASSERT_EQ(scan.result, kParseOk);
    EXPECT_EQ(scan.settled, built);
    EXPECT_EQ(scan.code, 0xB3);
    EXPECT_EQ(Bytes(scan.payload.data, scan.payload.data + scan.payload.size), payload);
  }
}

// What is left around a taken answer decides whether the link stays clean:
// only noise (no start byte) and whole twins of that answer are harmless.
TEST(SortLeftovers, TellsNoiseAndTwinsFromWhatMayHideAnAnswer) {
  const Bytes ok = Frame(0x72, {0x00});
  struct Case {
    const char* name;
    Bytes left;
    Leftovers want;  // stray, twins, other
  };
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Case cases[] = {
      {"nothing", {}, {0, 0, 0}},
      {"one noise byte", {0xFF}, {1, 0, 0}},
      {"noise, a twin, noise", join({{0x00}, ok, {0x55, 0x01}}), {3, 1, 0}},
      {"two twins", join({ok, ok}), {0, 2, 0}},
      {"a different status", Frame(0x72, {0x01}), {0, 0, 5}},
      {"the same answer with the other sequence bit", Frame(0xF2, {0x00}), {0, 0, 5}},
      {"a twin cut short", Bytes(ok.begin(), ok.end() - 1), {0, 0, 4}},
      {"a lone start byte after noise", {0x00, 0xAA}, {1, 0, 1}},
      {"a twin behind another answer counts as other", join({Frame(0x76, {0x11}), ok}), {0, 0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Leftovers got = SortLeftovers(Span(c.left), Span(ok));
    EXPECT_EQ(got.stray, c.want.stray);
    EXPECT_EQ(got.twins, c.want.twins);
    EXPECT_EQ(got.other, c.want.other);
  }
  // Before any answer was taken nothing is a twin.
  EXPECT_EQ(SortLeftovers(Span(ok), ByteSpan{nullptr, 0}).other, 5);
}
}  // namespace
