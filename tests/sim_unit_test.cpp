// The simulated unit's core, driven with raw frames as the tool sends them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/unit.h"

namespace {
using sim::Fault;
using sim::Link;
using sim::Mode;
using sim::Output;
using sim::Trigger;
using sim::Unit;
using sim::UnitConfig;
using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& text) {
  Bytes out;
  unsigned value = 0;
  int used = 0;
  for (const char* p = text.c_str(); std::sscanf(p, "%x%n", &value, &used) == 1; p += used) {
    out.push_back(static_cast<uint8_t>(value));
  }
  return out;
}

// A request frame with a correct check byte.
Bytes Frame(uint8_t commandByte, const Bytes& payload) {
  Bytes f{0xAA, static_cast<uint8_t>(payload.size() + 1), commandByte};
  f.insert(f.end(), payload.begin(), payload.end());
  uint8_t x = commandByte;
  for (uint8_t b : payload) x ^= b;
  f.push_back(x);
  return f;
}

Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes WriteFrame(uint8_t commandByte, uint32_t addr, const Bytes& data) {
  Bytes p = Le32(addr);
  p.insert(p.end(), data.begin(), data.end());
  return Frame(commandByte, p);
}

Bytes EraseFrame(uint8_t commandByte, uint32_t addr, uint8_t pages) {
  Bytes p = Le32(addr);
  p.push_back(pages);
  return Frame(commandByte, p);
}

Bytes ReadFrame(uint8_t commandByte, uint32_t addr, uint8_t count) { return EraseFrame(commandByte, addr, count); }

Bytes Joined(const std::vector<Output>& outputs) {
  Bytes all;
  for (const Output& o : outputs) all.insert(all.end(), o.bytes.begin(), o.bytes.end());
  return all;
}

Bytes Status(uint8_t code, uint8_t status) {
  return {0xAA, 0x02, code, status, static_cast<uint8_t>(code ^ status)};
}

UnitConfig InBootloader() {
  UnitConfig config;
  config.startMode = Mode::kBootloader;
  return config;
}

const Bytes kData8 = Hex("00 01 02 03 04 05 06 07");

TEST(SimUnit, AnswersTheToolsRequestsOfOneDownload) {
  Unit unit(InBootloader());
  const struct {
    const char* request;
    const char* answer;
  } steps[] = {
      {"AA 01 30 30", "AA 01 70 70"},
      {"AA 06 31 00 40 00 08 05 7C", "AA 02 71 00 71"},
      {"AA 0D 32 00 30 00 08 00 40 00 08 88 13 00 00 D9", "AA 02 72 00 72"},
      {"AA 0D B2 00 40 00 08 00 01 02 03 04 05 06 07 FA", "AA 02 F2 00 F2"},
      {"AA 06 36 00 40 00 08 10 6E", "AA 11 76 00 01 02 03 04 05 06 07 FF FF FF FF FF FF FF FF 76"},
      {"AA 01 B5 B5", "AA 01 F5 F5"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.request);
    EXPECT_EQ(Joined(unit.Feed(Link::kSerial, Hex(step.request))), Hex(step.answer));
  }
  EXPECT_EQ(unit.ReadFlash(0x08003000, 8), Hex("00 40 00 08 88 13 00 00"));
  EXPECT_EQ(unit.ReadFlash(0x08004000, 8), kData8);
  EXPECT_EQ(unit.GetMode(), Mode::kApplication);
  const sim::Counters c = unit.GetCounters();
  EXPECT_EQ(c.framesHandled, 6u);
  EXPECT_EQ(c.framesByCode[0x32], 2u);
  EXPECT_EQ(c.answersSent, 6u);
}

TEST(SimUnit, FindsFramesWhateverTheReadsLookLike) {
  const Bytes enter = Hex("AA 01 30 30");
  const Bytes read = Hex("AA 06 36 00 40 00 08 02 7C");
  const Bytes enterAnswer = Hex("AA 01 70 70");
  const Bytes readAnswer = Hex("AA 03 76 FF FF 76");
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const struct {
    const char* name;
    std::vector<Bytes> reads;
    Bytes answers;
  } cases[] = {
      {"two frames in one read", {cat({enter, read})}, cat({enterAnswer, readAnswer})},
      {"stray bytes before the start byte", {cat({Hex("00 13 FF 70"), read})}, readAnswer},
      {"stray start byte with an impossible length", {cat({Hex("AA 00 AA 9F"), read})}, readAnswer},
      {"wrong check byte, then a good frame", {cat({Hex("AA 01 30 31"), read})}, readAnswer},
      {"wake bytes between frames", {cat({enter, Hex("FF FF 03 F0 F3 FF"), read})}, cat({enterAnswer, readAnswer})},
      {"frame across three reads", {Hex("AA"), Hex("06 36 00 40"), Hex("00 08 02 7C")}, readAnswer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Unit unit(InBootloader());
    Bytes got;
    for (const Bytes& piece : c.reads) {
      const Bytes answer = Joined(unit.Feed(Link::kSerial, piece));
      got.insert(got.end(), answer.begin(), answer.end());
    }
    EXPECT_EQ(got, c.answers);
  }
}

TEST(SimUnit, FrameFedOneByteAtATimeIsAnsweredOnItsLastByte) {
  Unit unit(InBootloader());
  const Bytes frame = Hex("AA 0D 32 00 30 00 08 00 40 00 08 88 13 00 00 D9");
  for (size_t i = 0; i + 1 < frame.size(); ++i) EXPECT_TRUE(unit.Feed(Link::kSerial, &frame[i], 1).empty()) << i;
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, &frame.back(), 1)), Hex("AA 02 72 00 72"));
}

TEST(SimUnit, MalformedRequestsGetNoAnswer) {
  Bytes tooLong{0xAA, 0x82, 0x33};
  tooLong.insert(tooLong.end(), 130, 0x00);
  const struct {
    const char* name;
    Bytes request;
  } cases[] = {
      {"wrong check byte", Hex("AA 01 30 31")},
      {"unknown code", Frame(0x34, {})},
      {"enter with a payload", Frame(0x30, {0x00})},
      {"erase without page count", Frame(0x31, Le32(0x08004000))},
      {"word write of 6 bytes", WriteFrame(0x32, 0x08004000, Hex("01 02 03 04 05 06"))},
      {"write without a whole address", Frame(0x33, Hex("00 40 00"))},
      {"read of 127 bytes", ReadFrame(0x36, 0x08004000, 127)},
      {"payload of 129 bytes", tooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Unit unit(InBootloader());
    EXPECT_TRUE(unit.Feed(Link::kSerial, c.request).empty());
    EXPECT_GE(unit.GetCounters().framesRejected, 1u);
    EXPECT_EQ(unit.GetCounters().answersSent, 0u);
    EXPECT_EQ(unit.ReadFlash(0x08004000, 8), Bytes(8, 0xFF));
    // Still listening: the next good request is answered.
    EXPECT_EQ(Joined(unit.Feed(Link::kSerial, Hex("AA 01 B0 B0"))), Hex("AA 01 F0 F0"));
  }
}

TEST(SimUnit, ApplicationIgnoresFramesUntilWoken) {
  Unit unit;  // starts in the application
  EXPECT_TRUE(unit.Feed(Link::kSerial, Hex("AA 01 30 30")).empty());
  EXPECT_TRUE(unit.Feed(Link::kSerial, Hex("AA 06 36 00 40 00 08 10 6E")).empty());
  EXPECT_EQ(unit.GetCounters().framesIgnored, 2u);
  // A stray start byte must not swallow the wake bytes, and the wake bytes
  // may come in pieces.
  EXPECT_TRUE(unit.Feed(Link::kSerial, Hex("AA 7F FF FF 03")).empty());
  EXPECT_EQ(unit.GetMode(), Mode::kApplication);
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, Hex("F0 F3 FF AA 01 30 30"))), Hex("AA 01 70 70"));
  EXPECT_EQ(unit.GetMode(), Mode::kBootloader);
  EXPECT_EQ(unit.GetCounters().wakeSequences, 1u);
  // Wake bytes reaching the bootloader are counted and otherwise skipped.
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, Hex("FF FF 03 F0 F3 FF AA 01 B0 B0"))), Hex("AA 01 F0 F0"));
  EXPECT_EQ(unit.GetCounters().wakeSequences, 2u);
}

TEST(SimUnit, EnterFrameWakesTheApplicationOnTcpOnly) {
  Unit serial;
  EXPECT_TRUE(serial.Feed(Link::kSerial, Hex("AA 01 30 30")).empty());
  EXPECT_EQ(serial.GetMode(), Mode::kApplication);

  Unit tcp;
  EXPECT_TRUE(tcp.Feed(Link::kTcp, Hex("AA 01 35 35")).empty());
  EXPECT_EQ(Joined(tcp.Feed(Link::kTcp, Hex("AA 01 30 30"))), Hex("AA 01 70 70"));
  EXPECT_EQ(tcp.GetMode(), Mode::kBootloader);
  EXPECT_EQ(tcp.GetCounters().framesByCode[0x30], 1u);
}

TEST(SimUnit, FlashTakesOnlyAllowedErasesAndWritesIntoErasedBytes) {
  const uint32_t end = 0x08000000 + 512 * 1024;
  const struct {
    const char* name;
    Bytes request;
    Bytes answer;
  } cases[] = {
      {"write over programmed bytes", WriteFrame(0x32, 0x08004004, kData8), Status(0x72, 1)},
      {"write into the bootloader", WriteFrame(0x32, 0x08000000, kData8), Status(0x72, 2)},
      {"write running out of the record", WriteFrame(0x33, 0x08003004, kData8), Status(0x73, 2)},
      {"write running off the flash", WriteFrame(0x32, end - 4, kData8), Status(0x72, 2)},
      {"write past the flash", WriteFrame(0x32, 0xFFFFFFFC, kData8), Status(0x72, 2)},
      {"erase of the record's page", EraseFrame(0x31, 0x08003000, 1), Status(0x71, 2)},
      {"erase running off the flash", EraseFrame(0x31, end - 1024, 2), Status(0x71, 2)},
      {"odd-sized byte write", WriteFrame(0x33, 0x08004100, Hex("01 02 03")), Status(0x73, 0)},
      {"last word of the flash", WriteFrame(0x32, end - 4, Hex("01 02 03 04")), Status(0x72, 0)},
      {"empty write", WriteFrame(0x32, 0x08004000, {}), Status(0x72, 0)},
      {"read outside the flash answers without data", ReadFrame(0x36, end - 2, 4), Hex("AA 01 76 76")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Unit unit(InBootloader());
    ASSERT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0xB2, 0x08004000, kData8))), Status(0xF2, 0));
    const Bytes before = unit.FlashImage();
    const Bytes answer = Joined(unit.Feed(Link::kSerial, c.request));
    EXPECT_EQ(answer, c.answer);
    if (answer.size() == 5 && answer[3] != 0) {
      EXPECT_EQ(unit.FlashImage(), before) << "refused but changed";
    }
  }
}

TEST(SimUnit, EraseClearsItsPagesAndTheRecordSoASecondDownloadWorks) {
  Unit unit(InBootloader());
  const Bytes record1 = Hex("00 40 00 08 88 13 00 00");
  const Bytes record2 = Hex("00 40 00 08 00 08 00 00");
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, EraseFrame(0x31, 0x08004000, 5))), Status(0x71, 0));
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0xB2, 0x08003000, record1))), Status(0xF2, 0));
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0x32, 0x08005000, kData8))), Status(0x72, 0));
  // Without an erase the record cannot be rewritten.
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0xB2, 0x08003000, record2))), Status(0xF2, 1));

  // An erase from the middle of a page takes the whole page.
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, EraseFrame(0x31, 0x08005010, 1))), Status(0x71, 0));
  EXPECT_EQ(unit.ReadFlash(0x08005000, 8), Bytes(8, 0xFF));
  EXPECT_EQ(unit.ReadFlash(0x08003000, 8), Bytes(8, 0xFF));
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0xB2, 0x08003000, record2))), Status(0xF2, 0));
  EXPECT_EQ(unit.ReadFlash(0x08003000, 8), record2);
  // The rest of the bootloader's pages never change.
  EXPECT_NE(unit.ReadFlash(0x08000000, 4), Bytes(4, 0xFF));
  EXPECT_NE(unit.ReadFlash(0x08003008, 4), Bytes(4, 0xFF));
}

TEST(SimUnit, RepeatedRequestIsAnsweredAgainButNotRunAgain) {
  UnitConfig config = InBootloader();
  config.timing.eraseMsPerPage = 10;
  Unit unit(config);
  const Bytes erase = EraseFrame(0x31, 0x08004000, 2);
  const std::vector<Output> first = unit.Feed(Link::kSerial, erase);
  const std::vector<Output> again = unit.Feed(Link::kSerial, erase);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(first[0].bytes, again[0].bytes);
  EXPECT_EQ(first[0].delayMs, 20u);
  EXPECT_EQ(again[0].delayMs, 0u) << "the repeat erased again";

  const Bytes write = WriteFrame(0xB2, 0x08004000, kData8);
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, write)), Status(0xF2, 0));
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, write)), Status(0xF2, 0)) << "a second write would find programmed bytes";
  // The same bytes under the other sequence bit are a new request.
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0x32, 0x08004000, kData8))), Status(0x72, 1));
  const sim::Counters c = unit.GetCounters();
  EXPECT_EQ(c.repeats, 2u);
  EXPECT_EQ(c.framesByCode[0x31], 2u);
  EXPECT_EQ(c.framesByCode[0x32], 3u);
}

TEST(SimUnit, LeavingEndsTheBootloaderAndARepeatIsNotHeard) {
  Unit unit(InBootloader());
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, Hex("AA 01 35 35"))), Hex("AA 01 75 75"));
  EXPECT_TRUE(unit.Feed(Link::kSerial, Hex("AA 01 35 35")).empty());
  EXPECT_EQ(unit.GetCounters().framesIgnored, 1u);
}

TEST(SimUnit, HalfFrameIsGivenUpAfterAPause) {
  Unit unit(InBootloader());
  // A stray start byte and length ahead of a real frame hold it back...
  EXPECT_TRUE(unit.Feed(Link::kSerial, Hex("AA 09 AA 01 30 30")).empty());
  EXPECT_TRUE(unit.HasPartialInput());
  // ...until the line has been quiet for a while.
  EXPECT_EQ(Joined(unit.InputIdle(Link::kSerial)), Hex("AA 01 70 70"));
  EXPECT_FALSE(unit.HasPartialInput());
}

TEST(SimUnit, TimingDelaysTheAnswerByTheWorkDone) {
  UnitConfig config = InBootloader();
  config.timing = {25, 7};
  Unit unit(config);
  const std::vector<Output> erase = unit.Feed(Link::kSerial, EraseFrame(0x31, 0x08004000, 4));
  const std::vector<Output> write = unit.Feed(Link::kSerial, WriteFrame(0x32, 0x08004000, kData8));
  const std::vector<Output> read = unit.Feed(Link::kSerial, ReadFrame(0x36, 0x08004000, 4));
  ASSERT_EQ(erase.size(), 1u);
  ASSERT_EQ(write.size(), 1u);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(erase[0].delayMs, 100u);
  EXPECT_EQ(write[0].delayMs, 7u);
  EXPECT_EQ(read[0].delayMs, 0u);
}
}  // namespace
