// The garbage a receiver at one baud rate takes from bytes sent at another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/unit.h"
#include "sim/wrong_baud.h"

namespace {
using Bytes = std::vector<uint8_t>;

TEST(ReadAtRate, DecodesWhatAUartAtTheOtherRateWouldTake) {
  const Bytes answer = {0xAA, 0x02, 0x71, 0x00, 0x71};
  struct Case {
    const char* name;
    Bytes sent;
    uint32_t sentBaud;
    uint32_t readBaud;
    Bytes taken;
  };
  const Case cases[] = {
      {"equal rates: unchanged", answer, 115200, 115200, answer},
      {"equal low rates: unchanged", {0x00, 0xFF, 0x55}, 9600, 9600, {0x00, 0xFF, 0x55}},
      // Every bit of the sender lasts 12 of the receiver's: a start bit
      // alone fills a whole byte with zeros, and each low run that follows
      // a high one starts another. 0x0F: start, 1111, 0000, stop.
      {"a slow sender: one zero byte per low run", {0x0F}, 9600, 115200, {0x00, 0x00}},
      {"a slow sender, one low run", {0xF0}, 9600, 115200, {0x00}},
      // Twice as slow: each sent bit is two received ones. From the falling
      // edge the receiver samples 0 1111111 (0xFE, stop high), then from the
      // next edge 0000000 1 (0x80).
      {"twice as slow a sender", {0x0F}, 57600, 115200, {0xFE, 0x80}},
      // A whole answer passes in a few of the receiver's bits: the first
      // falling edge starts one byte, sampled from across the answer.
      {"a fast sender: a few bytes make one", answer, 115200, 9600, {0xF8}},
      {"nothing sent, nothing taken", {}, 9600, 115200, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sim::ReadAtRate(c.sent, c.sentBaud, c.readBaud), c.taken);
  }
}

TEST(ReadAtRate, AWrongRateNeverLetsTheAnswerThrough) {
  const Bytes answer = {0xAA, 0x01, 0x70, 0x70};
  for (uint32_t sent : {9600u, 19200u, 38400u, 57600u}) {
    SCOPED_TRACE(sent);
    const Bytes taken = sim::ReadAtRate(answer, sent, 115200);
    EXPECT_FALSE(taken.empty()) << "bytes still come back";
    EXPECT_NE(taken, answer);
  }
}

// --garble-baud: the unit takes the requests and does what they ask, but
// every answer arrives as garbage.
TEST(ReadAtRate, AUnitAtAnotherRateAnswersGarbage) {
  sim::UnitConfig config;
  config.startMode = sim::Mode::kBootloader;
  config.faults.garbleBaud = 9600;
  config.faults.lineBaud = 115200;
  sim::Unit unit(config);
  Bytes out;
  for (const sim::Output& o : unit.Feed(sim::Link::kSerial, Bytes{0xAA, 0x01, 0x30, 0x30})) {
    out.insert(out.end(), o.bytes.begin(), o.bytes.end());
  }
  EXPECT_EQ(out, sim::ReadAtRate({0xAA, 0x01, 0x70, 0x70}, 9600, 115200));
  EXPECT_EQ(unit.GetCounters().answersSent, 1u);
}

// The selectors: the line's rate is the paced one (--baud) or 115200; a
// late session belongs to TCP.
TEST(SimOptions, WrongBaudAndLateSessionSelectors) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    uint32_t garbleBaud;
    uint32_t lineBaud;
    uint32_t lateSessionMs;
  };
  const Case cases[] = {
      {{"--pty", "--garble-baud", "9600"}, true, 9600, 115200, 0},
      {{"--pty", "--baud", "9600", "--garble-baud", "115200"}, true, 115200, 9600, 0},
      {{"--tcp", "0", "--late-session", "2500"}, true, 0, 115200, 2500},
      {{"--pty", "--late-session", "2500"}, false, 0, 0, 0},
      {{"--tcp", "0", "--late-session", "0"}, false, 0, 0, 0},
      {{"--pty", "--garble-baud", "10"}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    sim::ProgramOptions o;
    std::string error;
    ASSERT_EQ(sim::ParseOptions(c.args, &o, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(o.unit.faults.garbleBaud, c.garbleBaud);
    EXPECT_EQ(o.unit.faults.lineBaud, c.lineBaud);
    EXPECT_EQ(o.lateSessionMs, c.lateSessionMs);
  }
}

}  // namespace
