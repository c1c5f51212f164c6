/*
 * Checks the byte helpers that frames and typed hex text are built with, and the sleep wrapper.
 * Most tests run a table of inputs against exact results, with buffers prefilled with 0xEE so that
 * a byte written too far shows. The sleep tests run the call on a detached thread and wait for it
 * with a limit, so a sleep that never ends fails a test and does not hang the run.
 */
#include "util/pack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/elapsed.h"

namespace {

using Bytes = std::vector<BYTE>;

TEST(XorSum, FoldsBytesAndToleratesNullAndZeroCount) {
  const BYTE three[] = {0x01, 0x02, 0x03};
  const BYTE aa[] = {0xAA};
  const BYTE frame[] = {0x30, 0x12, 0x34};
  // 0x01 ^ 0x02 is 0x03, and 0x03 ^ 0x03 is 0. A zero sum is thus a normal result as well as the
  // answer for null or for no bytes.
  EXPECT_EQ(XorSum(three, 3), 0x00);
  EXPECT_EQ(XorSum(aa, 1), 0xAA);
  EXPECT_EQ(XorSum(frame, 3), 0x30 ^ 0x12 ^ 0x34);
  EXPECT_EQ(XorSum(frame, 2), 0x30 ^ 0x12);
  EXPECT_EQ(XorSum(aa, 0), 0x00);
  EXPECT_EQ(XorSum(nullptr, 5), 0x00);
}

TEST(XorSum, CoversMoreThan255Bytes) {
  // A byte-wide loop counter would never end or would stop early here.
  std::vector<BYTE> data(300, 0);
  // Only the last byte is not zero, so the sum is 0x5A only if all 300 are read. A count cut to a
  // byte would be 44 and give 0.
  data[299] = 0x5A;
  EXPECT_EQ(XorSum(data.data(), 300), 0x5A);
}

TEST(StoreLE, WritesExactlyCountBytesLeastSignificantFirst) {
  struct Case {
    const char* name;
    DWORD value;
    BYTE count;
    Bytes expected;  // 6 bytes, starting from a buffer of 0xEE
  };
  // The lowest byte goes first: 0x08004000 becomes 00 40 00 08. A count above 4 is not cut down to
  // 4 but writes nothing, like 0.
  const Case cases[] = {
      {"address in 4 bytes", 0x08004000u, 4, {0x00, 0x40, 0x00, 0x08, 0xEE, 0xEE}},
      {"2 bytes leave the rest", 0x08004000u, 2, {0x00, 0x40, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"1 byte", 0x12345678u, 1, {0x78, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"3 bytes", 0x12345678u, 3, {0x78, 0x56, 0x34, 0xEE, 0xEE, 0xEE}},
      {"count 0 writes nothing", 0x12345678u, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"count 5 writes nothing", 0x12345678u, 5, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    Bytes buf(6, 0xEE);
    StoreLE(buf.data(), c.value, c.count);
    EXPECT_EQ(buf, c.expected) << c.name;
  }
}

TEST(HexToInt, ParsesLeadingDigitsOnly) {
  struct Case {
    const char* text;
    DWORD expected;
  };
  // Reading stops at the first character that is not a hex digit, so "0x12" ends at the x and
  // gives 0. Of nine digits the last eight remain, as the first is shifted out. The literal with
  // \x80 is split because the escape would otherwise take in the 1.
  const Case cases[] = {
      {"8004000", 0x08004000u}, {"ff", 255u},        {"FF", 255u},
      {"12G4", 0x12u},          {"", 0u},            {"123456789", 0x23456789u},
      {"0x12", 0u},             {" 12", 0u},         {"aBcDeF", 0xABCDEFu},
      {"FFFFFFFF", 0xFFFFFFFFu}, {"7\x80" "1", 7u},  {"-1", 0u},
  };
  for (const Case& c : cases) EXPECT_EQ(HexToInt(c.text), c.expected) << '"' << c.text << '"';
}

TEST(HexToBytes, PairsDigitsAndSplitsAtSeparators) {
  struct Case {
    const char* text;
    Bytes expected;
  };
  // Any other character ends the current byte, so "123 4" gives 12, 03 and 04: a digit left alone
  // becomes a byte of its own. In "0x12" the x separates, which yields 00 and 12.
  const Case cases[] = {
      {"", {}},
      {"  ", {}},
      {"A", {0x0A}},
      {"a,b,c", {0x0A, 0x0B, 0x0C}},
      {"123 4", {0x12, 0x03, 0x04}},
      {"1A2B", {0x1A, 0x2B}},
      {"1A 2B 3", {0x1A, 0x2B, 0x03}},
      {"ABC", {0xAB, 0x0C}},
      {"1 2", {0x01, 0x02}},
      {"0x12", {0x00, 0x12}},
      {"ff\xC3\xA9" "0", {0xFF, 0x00}},
      {"  1a  ", {0x1A}},
  };
  for (const Case& c : cases) {
    // One guard byte behind the longest possible output shows overruns.
    const size_t room = (std::strlen(c.text) + 1) / 2;
    // A text of n characters gives at most (n + 1) / 2 bytes: "a,b,c" has five and gives three.
    Bytes out(room + 1, 0xEE);
    BYTE n = HexToBytes(c.text, out.data());
    ASSERT_EQ(n, c.expected.size()) << '"' << c.text << '"';
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(out[room], 0xEE) << '"' << c.text << '"';
  }
}

TEST(HexToBytes, FillsA128ByteBufferFromSpacedText) {
  std::string text;
  for (int i = 0; i < 128; ++i) {
    // Two digits, a space and the closing zero fill the four bytes exactly.
    char pair[4];
    snprintf(pair, sizeof pair, "%02X ", i);
    text += pair;
  }
  BYTE out[128] = {};
  ASSERT_EQ(HexToBytes(text.c_str(), out), 128);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(out[i], i);
}

// Runs SleepMs(ms) on a side thread and reports whether it came back within
// limitMs; a wrongly unsigned duration would sleep for weeks, so the test
// must not wait for it.
bool ReturnsWithin(int32_t ms, int limitMs) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared ownership keeps the mutex and the flag alive for the detached thread, which may still
  // be sleeping after this function has returned.
  auto shared = std::make_shared<Shared>();
  std::thread([shared, ms] {
    SleepMs(ms);
    std::lock_guard<std::mutex> lock(shared->m);
    shared->done = true;
    shared->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(shared->m);
  // The flag is tested before waiting too, so a thread that finished earlier is not missed.
  return shared->cv.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return shared->done; });
}

TEST(SleepMs, ZeroAndNegativeReturnAtOnce) {
  EXPECT_TRUE(ReturnsWithin(0, 2000));
  EXPECT_TRUE(ReturnsWithin(-5, 2000));
  EXPECT_TRUE(ReturnsWithin(INT32_MIN, 2000));
}

TEST(SleepMs, PositiveDurationSleeps) {
  auto start = std::chrono::steady_clock::now();
  SleepMs(30);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), testsupport::AtLeastMs(30));
}

}  // namespace
