// The single commands of the window's hidden buttons, against the simulated unit.
#include "app/single_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "state/globals.h"
#include "support/process_globals.h"
#include "support/raw_unit.h"
#include "support/sim_link.h"

namespace {

// The writes and reads below all start at this address, so a second write in the same test lands
// on cells that already hold data.
constexpr DWORD kStart = 0x08004000;

class SingleCommandsTest : public ProcessGlobalsTest, public ::testing::WithParamInterface<TestLink> {};

INSTANTIATE_TEST_SUITE_P(Links, SingleCommandsTest, ::testing::Values(TestLink::kTcp, TestLink::kSerial),
                         [](const auto& info) { return TestLinkName(info.param); });

TEST_P(SingleCommandsTest, EnterWriteReadExit) {
  SimLink link;
  ASSERT_TRUE(link.Start(GetParam()).ok);
  EXPECT_STREQ(RunEnterIap(), kTextEnterIapDone);
  EXPECT_EQ(link.unit().GetMode(), sim::Mode::kBootloader);

  // Starts at a value no write gives, so the 3 below must come from RunWriteFlash.
  int32_t count = -1;
  EXPECT_STREQ(RunWriteFlash(kStart, "0A 1B FF", &count), kTextWriteFlashDone);
  EXPECT_EQ(count, 3);
  // Reads one byte more than was written: the fourth still being FF shows that the write stopped
  // after three.
  EXPECT_EQ(link.unit().ReadFlash(kStart, 4), (Bytes{0x0A, 0x1B, 0xFF, 0xFF}));

  std::string content = "kept";
  EXPECT_STREQ(RunReadFlash(kStart, 3, &content), kTextReadFlashDone);
  // A space follows the last byte too, so three bytes make nine characters.
  EXPECT_EQ(content, "0A 1B FF ");
  // A read of zero bytes succeeds and empties the string, unlike a failed read, which leaves it
  // alone.
  EXPECT_STREQ(RunReadFlash(kStart, 0, &content), kTextReadFlashDone);
  EXPECT_EQ(content, "");

  EXPECT_STREQ(RunExitIap(), kTextExitIapDone);
  EXPECT_EQ(link.unit().GetMode(), sim::Mode::kApplication);
}

TEST_P(SingleCommandsTest, FailuresShowCheckTheLink) {
  SimLink link;
  ASSERT_TRUE(link.Start(GetParam()).ok);
  ASSERT_STREQ(RunEnterIap(), kTextEnterIapDone);
  std::string content = "kept";
  EXPECT_STREQ(RunReadFlash(kStart, 127, &content), kTextCheckConnection) << "more than one answer holds";
  EXPECT_EQ(content, "kept");
  // A single digit makes a byte of its own: "1A 2B 3" gives three bytes.
  int32_t count = 0;
  // This write has to succeed, because it fills the cells that the next one must be refused on.
  ASSERT_STREQ(RunWriteFlash(kStart, "1A 2B 3", &count), kTextWriteFlashDone);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(RunWriteFlash(kStart, "01", &count), kTextCheckConnection) << "the unit refuses a written cell";
  // 250 digits pair up to 125 bytes. The count is handed back even though the command fails.
  EXPECT_STREQ(RunWriteFlash(kStart, std::string(250, '1').c_str(), &count), kTextCheckConnection);
  EXPECT_EQ(count, 125) << "one byte over the frame";
  EXPECT_STREQ(RunWriteFlash(kStart, std::string(600, '1').c_str(), &count), kTextCheckConnection);
  EXPECT_EQ(count, -1) << "too long to take at all";
}

// n times the byte text "5A" followed by separator.
std::string Repeated(int n, const char* separator) {
  std::string text;
  for (int i = 0; i < n; ++i) text += std::string("5A") + separator;
  return text;
}

struct ParseCase {
  const char* name;
  std::string text;
  int32_t count;  // -1: more than the buffer holds
};

TEST(ParseFlashBytesTest, CountsTheBytesNotTheText) {
  // The limit applies to bytes, not characters: 100 bytes with wide separators take 700 characters
  // and still fit. 300 bytes must give -1 and not 44, which is what a count cut to eight bits
  // would show.
  const ParseCase cases[] = {
      {"empty", "", 0},
      {"single digit stands alone", "1A 2B 3", 3},
      {"buffer full", Repeated(128, ""), 128},
      {"one byte over the buffer", Repeated(129, ""), -1},
      {"more than a count byte holds", Repeated(300, " "), -1},
      {"wide separators, few bytes", Repeated(100, ",    "), 100},
      {"separators only", std::string(1000, ' '), 0},
  };
  for (const ParseCase& c : cases) {
    // One byte more than the size passed on, as a guard behind the buffer.
    BYTE out[kFlashBufferSize + 1];
    out[kFlashBufferSize] = 0xEE;
    EXPECT_EQ(ParseFlashBytes(c.text.c_str(), out, kFlashBufferSize), c.count) << c.name;
    EXPECT_EQ(out[kFlashBufferSize], 0xEE) << c.name << ": written past the buffer";
    if (c.count > 0) {
      // The three-byte text ends in the lone digit 3, hence 0x03; the other texts with a count end
      // in 5A.
      EXPECT_EQ(out[c.count - 1], c.count == 3 ? 0x03 : 0x5A) << c.name;
    }
  }
}

TEST(SingleCommandsSilentTest, EnterIsTriedElevenTimes) {
  // This test has no fixture, so it resets the shared state itself, before opening the link and
  // again at the end.
  ResetProcessGlobals();
  RawUnit unit;
  ASSERT_TRUE(unit.StartPty());
  ASSERT_TRUE(OpenToolLink(TestLink::kSerial, 0, unit.DevicePath()).ok);
  EXPECT_STREQ(RunEnterIap(), kTextCheckConnection);
  constexpr int kEnterTriesByButton = 11;  // the window's enter button retries this often
  // Counted on the unit's side, since the command reports one failure however often it tried.
  EXPECT_EQ(unit.WakeCount(), kEnterTriesByButton);
  ResetProcessGlobals();
}

}  // namespace
