// The simulated unit's core, driven with raw frames as the tool sends them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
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

// %x skips the spaces between bytes and %n reports how far the scan got, so p moves on by exactly
// one token. %n isn't counted in the return value, which is why success is 1. The loop stops at
// the end of the text or at the first thing that isn't hex, without an error, so a typo gives a
// shorter byte list. A token of more than two digits keeps its low byte.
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
  // The length byte counts the command byte and the payload, but not the start byte, itself or the
  // check byte. An empty payload gives length 1, so Frame(0x34, {}) is AA 01 34 34. Payloads must
  // stay under 255 bytes or the length wraps.
  Bytes f{0xAA, static_cast<uint8_t>(payload.size() + 1), commandByte};
  f.insert(f.end(), payload.begin(), payload.end());
  // The check byte is the XOR of the command byte and the payload; start and length are left out.
  // For an erase of 5 pages at 0x08004000: 31^00^40^00^08^05 = 7C.
  uint8_t x = commandByte;
  for (uint8_t b : payload) x ^= b;
  f.push_back(x);
  return f;
}

// Addresses travel low byte first: 0x08004000 becomes 00 40 00 08.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// The payload is the address followed directly by the data, with no separate data count. The unit
// has to work it out from the length byte: 8 data bytes give 1 + 4 + 8 = 0x0D.
Bytes WriteFrame(uint8_t commandByte, uint32_t addr, const Bytes& data) {
  Bytes p = Le32(addr);
  p.insert(p.end(), data.begin(), data.end());
  return Frame(commandByte, p);
}

// The payload is always five bytes, so the length byte is 6. The top bit of commandByte is the
// sequence bit: 0x31 and 0xB1 name the same command, and the answer carries the bit back.
Bytes EraseFrame(uint8_t commandByte, uint32_t addr, uint8_t pages) {
  Bytes p = Le32(addr);
  p.push_back(pages);
  return Frame(commandByte, p);
}

// A read has the same layout as an erase, an address and one count byte, but here the count is in
// bytes and not in pages.
Bytes ReadFrame(uint8_t commandByte, uint32_t addr, uint8_t count) { return EraseFrame(commandByte, addr, count); }

// This drops delays, flags and the borders between outputs. A split answer therefore joins to the
// same bytes as a whole one, and tests that care about pieces or timing must look at the outputs
// themselves.
Bytes Joined(const std::vector<Output>& outputs) {
  Bytes all;
  for (const Output& o : outputs) all.insert(all.end(), o.bytes.begin(), o.bytes.end());
  return all;
}

// The expected answer to an erase or a write. The code is the request's command byte plus 0x40, so
// 0x31 gives 0x71 and 0xB2 gives 0xF2. In these tests status 0 means done, 1 target bytes not
// erased, 2 address not allowed and 3 a write that failed.
Bytes Status(uint8_t code, uint8_t status) {
  return {0xAA, 0x02, code, status, static_cast<uint8_t>(code ^ status)};
}

// A default config starts in the application, which ignores ordinary frames. Starting here lets a
// test send its request at once, without wake bytes or an enter frame.
UnitConfig InBootloader() {
  UnitConfig config;
  config.startMode = Mode::kBootloader;
  return config;
}

// None of these bytes is FF, so stored data can't be mistaken for erased flash. Their XOR is 0, so
// they leave a frame's check byte as the command and address make it.
const Bytes kData8 = Hex("00 01 02 03 04 05 06 07");

TEST(SimUnit, AnswersTheToolsRequestsOfOneDownload) {
  Unit unit(InBootloader());
  // In order: enter, erase 5 pages, write the record at 0x08003000, write the data, read 16 bytes
  // back, leave. The steps share one unit, so the order matters: the read shows the 8 written
  // bytes and then 8 erased ones, and its length byte is 1 + 16 = 0x11.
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
  // One write went out as 0x32 and the other as 0xB2; both count under 0x32 because the sequence
  // bit is masked off before counting.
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
  // Each case gives the reads as they arrive and the answers expected over all of them. In the
  // impossible length case, AA 00 can't be a frame because the length includes the command byte,
  // and AA 9F would announce 159 bytes. If the unit believed 9F, it would take the good read frame
  // as payload and wait for more.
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
    // A new unit for each case, so leftover input or a remembered request can't leak into the next
    // one.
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
  // The loop stops one short of the end: 15 of the 16 bytes must give nothing, and the last one
  // must bring the answer. Answering earlier would mean acting before the check byte was seen.
  for (size_t i = 0; i + 1 < frame.size(); ++i) EXPECT_TRUE(unit.Feed(Link::kSerial, &frame[i], 1).empty()) << i;
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, &frame.back(), 1)), Hex("AA 02 72 00 72"));
}

TEST(SimUnit, MalformedRequestsGetNoAnswer) {
  Bytes tooLong{0xAA, 0x82, 0x33};
  tooLong.insert(tooLong.end(), 130, 0x00);
  // Apart from the wrong check byte and the overlong payload, these frames have a valid check
  // byte, so they must be refused for their code or their payload size. The 6-byte case is refused
  // because command 0x32 writes whole 4-byte words; 0x33 takes odd sizes.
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
    // A lower bound, because the test doesn't fix how many rejections one bad input may add while
    // the unit looks for the next frame.
    EXPECT_GE(unit.GetCounters().framesRejected, 1u);
    EXPECT_EQ(unit.GetCounters().answersSent, 0u);
    // The flash is compared as well as the answer, since a refused write that still stored its
    // bytes would otherwise go unnoticed.
    EXPECT_EQ(unit.ReadFlash(0x08004000, 8), Bytes(8, 0xFF));
    // Still listening: the next good request is answered.
    EXPECT_EQ(Joined(unit.Feed(Link::kSerial, Hex("AA 01 B0 B0"))), Hex("AA 01 F0 F0"));
  }
}

TEST(SimUnit, ApplicationIgnoresFramesUntilWoken) {
  Unit unit;  // starts in the application
  EXPECT_TRUE(unit.Feed(Link::kSerial, Hex("AA 01 30 30")).empty());
  EXPECT_TRUE(unit.Feed(Link::kSerial, Hex("AA 06 36 00 40 00 08 10 6E")).empty());
  // Both frames were well formed, so they are counted as ignored and not as rejected.
  EXPECT_EQ(unit.GetCounters().framesIgnored, 2u);
  // A stray start byte must not swallow the wake bytes, and the wake bytes
  // may come in pieces.
  EXPECT_TRUE(unit.Feed(Link::kSerial, Hex("AA 7F FF FF 03")).empty());
  // Three of the six wake bytes FF FF 03 F0 F3 FF have arrived, and a partial match must not
  // change the mode.
  EXPECT_EQ(unit.GetMode(), Mode::kApplication);
  // The wake bytes end in the middle of this read. The mode has to switch at that point, so that
  // the enter frame behind them is already handled by the bootloader.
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
  // TCP alone is not enough to wake the unit: a leave frame sent to the application is ignored,
  // and the enter frame after it does the waking.
  EXPECT_TRUE(tcp.Feed(Link::kTcp, Hex("AA 01 35 35")).empty());
  EXPECT_EQ(Joined(tcp.Feed(Link::kTcp, Hex("AA 01 30 30"))), Hex("AA 01 70 70"));
  EXPECT_EQ(tcp.GetMode(), Mode::kBootloader);
  // The enter frame that wakes the unit is also run as a request, while the ignored leave frame
  // left no trace in this count.
  EXPECT_EQ(tcp.GetCounters().framesByCode[0x30], 1u);
}

TEST(SimUnit, FlashTakesOnlyAllowedErasesAndWritesIntoErasedBytes) {
  // The first address past the flash, 0x08080000. The cases below place requests just inside and
  // just across it.
  const uint32_t end = 0x08000000 + 512 * 1024;
  // At 0xFFFFFFFC, address plus 8 wraps round to 4 in 32 bits, so a bounds check on the plain sum
  // would let the write through. The record is the 8 bytes from 0x08003000, so 8 bytes from
  // 0x08003004 overrun it by 4. The empty write succeeds although its address is already
  // programmed, because it touches no byte.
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
    // Programs 8 bytes first, so the overwrite case has something to hit and the flash image isn't
    // blank. It uses the sequence bit, which keeps the following 0x32 writes from looking like
    // repeats.
    ASSERT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0xB2, 0x08004000, kData8))), Status(0xF2, 0));
    const Bytes before = unit.FlashImage();
    const Bytes answer = Joined(unit.Feed(Link::kSerial, c.request));
    EXPECT_EQ(answer, c.answer);
    // Five bytes means a status answer, with the status at index 3. The read answer AA 01 76 76
    // has only four, and its index 3 is the check byte, so without the size test it would be taken
    // for a refusal.
    if (answer.size() == 5 && answer[3] != 0) {
      EXPECT_EQ(unit.FlashImage(), before) << "refused but changed";
    }
  }
}

TEST(SimUnit, EraseClearsItsPagesAndTheRecordSoASecondDownloadWorks) {
  Unit unit(InBootloader());
  const Bytes record1 = Hex("00 40 00 08 88 13 00 00");
  // Same address as record1 but a different second word, so the later comparison can tell which
  // record is in flash.
  const Bytes record2 = Hex("00 40 00 08 00 08 00 00");
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, EraseFrame(0x31, 0x08004000, 5))), Status(0x71, 0));
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0xB2, 0x08003000, record1))), Status(0xF2, 0));
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0x32, 0x08005000, kData8))), Status(0x72, 0));
  // Without an erase the record cannot be rewritten.
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0xB2, 0x08003000, record2))), Status(0xF2, 1));

  // An erase from the middle of a page takes the whole page.
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, EraseFrame(0x31, 0x08005010, 1))), Status(0x71, 0));
  EXPECT_EQ(unit.ReadFlash(0x08005000, 8), Bytes(8, 0xFF));
  // The erase named only the page at 0x08005000, yet the record is gone too. A successful erase
  // clears it, which is the one way to make it writable again, as a direct erase of its page is
  // refused.
  EXPECT_EQ(unit.ReadFlash(0x08003000, 8), Bytes(8, 0xFF));
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0xB2, 0x08003000, record2))), Status(0xF2, 0));
  EXPECT_EQ(unit.ReadFlash(0x08003000, 8), record2);
  // The rest of the bootloader's pages never change.
  EXPECT_NE(unit.ReadFlash(0x08000000, 4), Bytes(4, 0xFF));
  // The record shares its page with bootloader content from 0x08003008 on. Clearing the record
  // must blank its 8 bytes and leave the rest of that page alone.
  EXPECT_NE(unit.ReadFlash(0x08003008, 4), Bytes(4, 0xFF));
}

TEST(SimUnit, RepeatedRequestIsAnsweredAgainButNotRunAgain) {
  UnitConfig config = InBootloader();
  // A non-zero erase time makes a second erase visible: two pages cost 20 ms when the erase runs,
  // and 0 ms when the stored answer is sent again. The answer bytes alone couldn't show the
  // difference.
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
  // One repeated erase and one repeated write. The counts by code below include these repeats:
  // 0x31 twice, and 0x32 three times with the two B2 frames.
  EXPECT_EQ(c.repeats, 2u);
  EXPECT_EQ(c.framesByCode[0x31], 2u);
  EXPECT_EQ(c.framesByCode[0x32], 3u);
}

TEST(SimUnit, LeavingEndsTheBootloaderAndARepeatIsNotHeard) {
  Unit unit(InBootloader());
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, Hex("AA 01 35 35"))), Hex("AA 01 75 75"));
  // The first frame has already put the unit back in the application, so the same bytes are now
  // ignored and not answered from memory. A tool that lost the leave answer can't get it by
  // retrying.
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
  // The values are the erase time per page and the time per write, in that order. Four pages give
  // 4 * 25 = 100 ms, the write takes 7 ms whatever its size here, and the read adds nothing.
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

// Frame 1 enters, frame 2 writes 8 bytes at 0x08004000 (the faulty one), frame 3
// sends the write again as the tool's retry does.
struct FaultRun {
  std::vector<Output> write;
  std::vector<Output> retry;
  Bytes clean;  // the answer frame 2 would have had
};

FaultRun RunWithFault(Unit& unit, Link link) {
  const Bytes write = WriteFrame(0xB2, 0x08004000, kData8);
  EXPECT_EQ(Joined(unit.Feed(link, Hex("AA 01 30 30"))), Hex("AA 01 70 70"));
  FaultRun run;
  run.write = unit.Feed(link, write);
  // Byte for byte the same frame, so the unit treats it as a repeat if it ran the first one. If it
  // ran the write twice, the answer would be status 1 and not the clean one.
  run.retry = unit.Feed(link, write);
  run.clean = Status(0xF2, 0);
  return run;
}

TEST(SimUnitFaults, EachFaultDoesWhatItSaysOnItsFrame) {
  const struct {
    const char* name;
    Fault fault;
    Link link;
    std::function<void(const FaultRun&, Unit&)> check;
  } cases[] = {
      {"drop request: not run, the retry runs it", Fault::kDropRequest, Link::kSerial,
       [](const FaultRun& r, Unit& u) {
         EXPECT_TRUE(r.write.empty());
         EXPECT_EQ(Joined(r.retry), r.clean);
         // A dropped request must not be remembered as seen. If it were, the retry would get an
         // answer for a write that never happened.
         EXPECT_EQ(u.GetCounters().repeats, 0u);
       }},
      {"drop answer: run, the retry gets the answer", Fault::kDropAnswer, Link::kSerial,
       [](const FaultRun& r, Unit& u) {
         EXPECT_TRUE(r.write.empty());
         EXPECT_EQ(Joined(r.retry), r.clean);
         // Here the write did run, so the retry is a repeat, answered from what was remembered
         // before the answer was dropped.
         EXPECT_EQ(u.GetCounters().repeats, 1u);
       }},
      {"corrupt: one byte after the length differs", Fault::kCorruptAnswer, Link::kSerial,
       [](const FaultRun& r, Unit&) {
         const Bytes got = Joined(r.write);
         ASSERT_EQ(got.size(), r.clean.size());
         int differing = 0;
         for (size_t i = 0; i < got.size(); ++i) differing += got[i] != r.clean[i];
         EXPECT_EQ(differing, 1);
         // Start and length bytes stay intact, so the receiver still finds a whole frame and has
         // to notice the damage by the check byte.
         EXPECT_EQ(Bytes(got.begin(), got.begin() + 2), Bytes(r.clean.begin(), r.clean.begin() + 2));
         // The damage applies to what was sent, not to the remembered answer, so the retry gets
         // the correct bytes.
         EXPECT_EQ(Joined(r.retry), r.clean);
       }},
      {"garbage: stray bytes without a start byte, then the answer", Fault::kGarbageBefore, Link::kSerial,
       [](const FaultRun& r, Unit&) {
         const Bytes got = Joined(r.write);
         ASSERT_EQ(got.size(), r.clean.size() + 4);
         EXPECT_EQ(Bytes(got.begin() + 4, got.end()), r.clean);
         // A start byte among the stray bytes could make the receiver take them for the head of a
         // frame and swallow the real answer.
         for (size_t i = 0; i < 4; ++i) EXPECT_NE(got[i], 0xAA);
       }},
      {"split: two pieces, the second after the gap", Fault::kSplitAnswer, Link::kSerial,
       [](const FaultRun& r, Unit&) {
         ASSERT_EQ(r.write.size(), 2u);
         EXPECT_FALSE(r.write[0].bytes.empty());
         EXPECT_FALSE(r.write[1].bytes.empty());
         // 30 ms here and 1500 ms in the late case are the defaults, as this test sets no fault
         // times of its own.
         EXPECT_EQ(r.write[1].delayMs, 30u);
         EXPECT_EQ(Joined(r.write), r.clean);
       }},
      {"late: the answer waits", Fault::kLateAnswer, Link::kSerial,
       [](const FaultRun& r, Unit&) {
         ASSERT_EQ(r.write.size(), 1u);
         EXPECT_EQ(r.write[0].delayMs, 1500u);
         EXPECT_EQ(r.write[0].bytes, r.clean);
       }},
      {"close on TCP: answer, then close", Fault::kCloseLink, Link::kTcp,
       [](const FaultRun& r, Unit&) {
         ASSERT_FALSE(r.write.empty());
         EXPECT_TRUE(r.write.back().closeLink);
         EXPECT_EQ(Joined(r.write), r.clean);
       }},
      {"reset: answer, then the application ignores the retry", Fault::kResetToApp, Link::kSerial,
       [](const FaultRun& r, Unit& u) {
         EXPECT_EQ(Joined(r.write), r.clean);
         EXPECT_TRUE(r.retry.empty());
         EXPECT_EQ(u.GetMode(), Mode::kApplication);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnitConfig config = InBootloader();
    // Frames are numbered from 1: the enter frame is 1, the write 2 and its retry 3. The fault
    // therefore hits the first write and leaves the retry alone.
    config.faults[c.fault] = Trigger::AtFrames({2});
    Unit unit(config);
    const FaultRun run = RunWithFault(unit, c.link);
    c.check(run, unit);
    EXPECT_EQ(unit.GetCounters().Applied(c.fault), 1u);
    // Holds for all the cases: either the first write stored the data or, when the request was
    // dropped, the retry did.
    EXPECT_EQ(unit.ReadFlash(0x08004000, 8), kData8);
  }
}

TEST(SimUnitFaults, CloseIsATcpFaultOnly) {
  UnitConfig config = InBootloader();
  config.faults[Fault::kCloseLink] = Trigger::Always();
  Unit unit(config);
  const FaultRun run = RunWithFault(unit, Link::kSerial);
  EXPECT_FALSE(run.write.back().closeLink);
  // The trigger fired on both links' terms, but a fault counts as applied when it has an effect,
  // and closing has none on a serial line.
  EXPECT_EQ(unit.GetCounters().Applied(Fault::kCloseLink), 0u);
}

TEST(SimUnitFaults, FlashFaultsHitOnlyWritesOverTheirAddress) {
  UnitConfig config = InBootloader();
  config.faults[Fault::kFailWrite] = Trigger::Always();
  // The address lies inside the first write, 0x08004000 to 0x08004007, and outside the second,
  // which starts at 0x08004008. Both triggers are set to always, so the address alone decides
  // which write is hit.
  config.faults.failWriteAddr = 0x08004006;
  config.faults[Fault::kBadStore] = Trigger::Always();
  config.faults.badStoreAddr = 0x08004105;
  Unit unit(config);
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0x32, 0x08004000, kData8))), Status(0x72, 3));
  EXPECT_EQ(unit.ReadFlash(0x08004000, 8), Bytes(8, 0xFF));
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0xB2, 0x08004008, kData8))), Status(0xF2, 0));
  EXPECT_EQ(unit.ReadFlash(0x08004008, 8), kData8);

  // Acknowledged, but one byte is not what was sent.
  EXPECT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0x32, 0x08004100, kData8))), Status(0x72, 0));
  Bytes expected = kData8;
  // A bad store flips the lowest bit of the byte at its address. 0x08004105 is index 5 of this
  // write, so 05 is stored as 04.
  expected[5] ^= 0x01;
  EXPECT_EQ(unit.ReadFlash(0x08004100, 8), expected);
  EXPECT_EQ(unit.GetCounters().Applied(Fault::kFailWrite), 1u);
  EXPECT_EQ(unit.GetCounters().Applied(Fault::kBadStore), 1u);
}

TEST(SimUnitFaults, FaultsSetWhileRunningTakeEffectOnTheNextFrame) {
  Unit unit(InBootloader());
  EXPECT_FALSE(unit.Feed(Link::kSerial, Hex("AA 01 30 30")).empty());
  // Frame numbers count from the unit's start, not from the moment the fault is set, so the next
  // frame is the handled count plus one, here 2.
  unit.SetFault(Fault::kDropAnswer, Trigger::AtFrames({unit.GetCounters().framesHandled + 1}));
  EXPECT_TRUE(unit.Feed(Link::kSerial, Hex("AA 01 B0 B0")).empty());
  EXPECT_FALSE(unit.Feed(Link::kSerial, Hex("AA 01 30 30")).empty());
}

// A hostile unit's tricks. Frame 1 enters, frame 2 reads 8 bytes at
// 0x08004000 (the buffer a stale read answers from), frame 3 is the request
// under test. The flash from 0x08004000 holds 10 11 12 ... 8F.
struct Sent {
  // The unit's own outputs wait one after another, so this is the pause after the output before
  // it. For an output on the line it is the whole time since the request: 7 ms busy plus a 1 ms
  // gap gives 8, not 1.
  uint32_t delayMs;
  Bytes bytes;
  bool onLine;
  bool deaf;
};

// An answer is framed as a request is; code is the answer's code byte.
Bytes Answer(uint8_t code, const Bytes& payload) { return Frame(code, payload); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Counts up from the first value, wrapping after FF, and pads with FF when fillTo is larger:
// Pattern(0x10, 8, 12) is 10 to 17 and then four FF. A fillTo below count cuts nothing.
Bytes Pattern(uint8_t from, size_t count, size_t fillTo = 0) {
  Bytes b;
  for (size_t i = 0; i < count; ++i) b.push_back(static_cast<uint8_t>(from + i));
  if (b.size() < fillTo) b.resize(fillTo, 0xFF);
  return b;
}

TEST(SimUnitFaults, HostileTricksSendWhatTheySayOnTheirFrame) {
  const uint32_t end = 0x08000000 + 512 * 1024;
  const Bytes stored = Status(0x72, 0);
  // The read from the last 8 bytes is shifted by 64, which lands 56 bytes past the end and so
  // wraps to 56 bytes after the start. Taking the expected bytes from another unit relies on equal
  // configs giving equal bootloader content.
  const Bytes bootStart = Unit(InBootloader()).ReadFlash(0x08000000 + 56, 8);
  const struct {
    const char* name;
    Fault fault;
    Bytes request;
    std::vector<Sent> sent;
    // How often the fault is counted as applied. It is 0 where the trigger fires but finds nothing
    // to act on: no busy pause, a write beside the address, or a read outside the flash.
    uint32_t applied;
    Bytes flashAt4100;
  } cases[] = {
      {"double answer: the copy on the line after the busy pause and the gap", Fault::kDoubleAnswer,
       WriteFrame(0x32, 0x08004100, kData8), {{7, stored, false, false}, {7 + 1, stored, true, false}}, 1, kData8},
      {"deaf while busy: the busy pause alone is deaf, the answer follows it", Fault::kDeafWhileBusy,
       WriteFrame(0x32, 0x08004100, kData8), {{7, {}, false, true}, {0, stored, false, false}}, 1, kData8},
      {"deaf without a busy pause: nothing to be deaf in", Fault::kDeafWhileBusy, ReadFrame(0x36, 0x08004000, 2),
       {{0, Answer(0x76, Pattern(0x10, 2)), false, false}}, 0, Bytes(8, 0xFF)},
      {"lose store: acknowledged, nothing stored", Fault::kLoseStore, WriteFrame(0x32, 0x08004100, kData8),
       {{7, stored, false, false}}, 1, Bytes(8, 0xFF)},
      {"lose store: a write beside its address is stored", Fault::kLoseStore, WriteFrame(0x32, 0x08004108, kData8),
       {{7, stored, false, false}}, 0, Bytes(8, 0xFF)},
      {"read elsewhere: as many bytes, 64 further on", Fault::kReadElsewhere, ReadFrame(0xB6, 0x08004000, 8),
       {{0, Answer(0xF6, Pattern(0x50, 8)), false, false}}, 1, Bytes(8, 0xFF)},
      {"read elsewhere: past the end it goes on at the flash's start", Fault::kReadElsewhere,
       ReadFrame(0x36, end - 8, 8), {{0, Answer(0x76, bootStart), false, false}}, 1, Bytes(8, 0xFF)},
      {"read elsewhere: outside the flash still no data", Fault::kReadElsewhere, ReadFrame(0x36, end - 4, 8),
       {{0, Answer(0x76, {}), false, false}}, 0, Bytes(8, 0xFF)},
      {"stale read: the last read's bytes padded with FF", Fault::kStaleRead, ReadFrame(0x36, 0x08004040, 12),
       {{0, Answer(0x76, Pattern(0x10, 8, 12)), false, false}}, 1, Bytes(8, 0xFF)},
      {"stale read: the last read's bytes cut", Fault::kStaleRead, ReadFrame(0xB6, 0x08004040, 3),
       {{0, Answer(0xF6, Pattern(0x10, 3)), false, false}}, 1, Bytes(8, 0xFF)},
      {"fake answer on a refused write: status 0 ahead of status 2", Fault::kFakeAnswer,
       WriteFrame(0x32, 0x08000000, kData8), {{0, Cat({Hex("55 AA 00"), stored, Status(0x72, 2)}), false, false}},
       1, Bytes(8, 0xFF)},
      {"fake answer on a read: as many 00 bytes ahead of the data", Fault::kFakeAnswer,
       ReadFrame(0xB6, 0x08004004, 4),
       {{0, Cat({Hex("55 AA 00"), Answer(0xF6, Bytes(4, 0x00)), Answer(0xF6, Pattern(0x14, 4))}), false, false}}, 1,
       Bytes(8, 0xFF)},
      {"fake answer on enter: a whole empty answer", Fault::kFakeAnswer, Hex("AA 01 30 30"),
       {{0, Hex("55 AA 00 AA 01 70 70 AA 01 70 70"), false, false}}, 1, Bytes(8, 0xFF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnitConfig config = InBootloader();
    config.timing.writeMs = 7;
    config.faults[c.fault] = Trigger::AtFrames({3});
    // The last byte of a write of 8 at 0x08004100. One covered byte is enough to lose the whole
    // write, while a write starting at 0x08004108 just misses it.
    config.faults.loseStoreAddr = 0x08004107;
    Unit unit(config);
    // Poking goes round the protocol, so it uses up no frame number and the request under test
    // stays frame 3.
    ASSERT_TRUE(unit.PokeFlash(0x08004000, Pattern(0x10, 128)));
    ASSERT_EQ(Joined(unit.Feed(Link::kSerial, Hex("AA 01 B0 B0"))), Hex("AA 01 F0 F0"));
    ASSERT_EQ(Joined(unit.Feed(Link::kSerial, ReadFrame(0x36, 0x08004000, 8))), Answer(0x76, Pattern(0x10, 8)));
    const std::vector<Output> got = unit.Feed(Link::kSerial, c.request);
    // Stops the case on a wrong count, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(got.size(), c.sent.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].delayMs, c.sent[i].delayMs);
      EXPECT_EQ(got[i].bytes, c.sent[i].bytes);
      EXPECT_EQ(got[i].onLine, c.sent[i].onLine);
      EXPECT_EQ(got[i].deafDuringDelay, c.sent[i].deaf);
    }
    EXPECT_EQ(unit.GetCounters().Applied(c.fault), c.applied);
    EXPECT_EQ(unit.ReadFlash(0x08004100, 8), c.flashAt4100);
  }
}

TEST(SimUnitFaults, CopyOfADoubleAnswerCountsEveryDelayAheadOfIt) {
  const struct {
    const char* name;
    std::vector<Fault> alsoFired;
    // Written as a sum of its parts: the busy time, whatever the other fault adds, and the 4 ms
    // gap. The gap values below all differ, so a delay left out or counted twice changes the
    // total.
    uint32_t copyDelayMs;
  } cases[] = {
      {"busy only", {}, 7 + 4},
      {"late: its delay is the unit's", {Fault::kLateAnswer}, 7 + 100 + 4},
      {"line delay", {Fault::kLineDelay}, 7 + 50 + 4},
      {"split: the copy after both pieces", {Fault::kSplitAnswer}, 7 + 20 + 4},
      {"deaf: the busy pause apart, the copy still after it", {Fault::kDeafWhileBusy}, 7 + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnitConfig config = InBootloader();
    config.timing.writeMs = 7;
    config.faults.doubleGapMs = 4;
    config.faults.lateMs = 100;
    config.faults.lineDelayMs = 50;
    config.faults.splitGapMs = 20;
    config.faults[Fault::kDoubleAnswer] = Trigger::Always();
    for (Fault f : c.alsoFired) config.faults[f] = Trigger::Always();
    Unit unit(config);
    const std::vector<Output> got = unit.Feed(Link::kSerial, WriteFrame(0x32, 0x08004000, kData8));
    ASSERT_GE(got.size(), 2u);
    const Output& copy = got.back();
    EXPECT_TRUE(copy.onLine) << "the unit goes on taking requests while the copy waits";
    EXPECT_EQ(copy.delayMs, c.copyDelayMs);
    EXPECT_EQ(copy.bytes, Status(0x72, 0));
    // Everything before the copy must add up to exactly one answer, whether it came whole, in two
    // pieces or behind an empty busy pause.
    std::vector<Output> first(got.begin(), got.end() - 1);
    EXPECT_EQ(Joined(first), Status(0x72, 0));
  }
}

TEST(SimUnitFaults, StoreFaultsAlsoHitTheInformationRecord) {
  const Bytes record = Hex("00 40 00 08 88 13 00 00");
  const struct {
    const char* name;
    Fault fault;
    Bytes stored;
  } cases[] = {
      {"bad store: one byte of the record wrong", Fault::kBadStore, Hex("00 40 00 09 88 13 00 00")},
      {"lose store: the record stays erased", Fault::kLoseStore, Bytes(8, 0xFF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnitConfig config = InBootloader();
    config.faults[c.fault] = Trigger::Always();
    // Index 3 of the record, the top byte of its address word: the flipped bit turns 08 into 09.
    // The write is still answered with status 0 in both cases.
    config.faults.badStoreAddr = 0x08003003;
    config.faults.loseStoreAddr = 0x08003003;
    Unit unit(config);
    EXPECT_EQ(Joined(unit.Feed(Link::kSerial, EraseFrame(0x31, 0x08004000, 1))), Status(0x71, 0));
    EXPECT_EQ(Joined(unit.Feed(Link::kSerial, WriteFrame(0xB2, 0x08003000, record))), Status(0xF2, 0));
    EXPECT_EQ(unit.ReadFlash(0x08003000, 8), c.stored);
    EXPECT_EQ(unit.GetCounters().Applied(c.fault), 1u);
  }
}

TEST(SimUnitFaults, StaleReadAnswersFromTheLastReadThatLookedAtTheFlash) {
  UnitConfig config = InBootloader();
  // Frame 1 has no earlier read to answer from, so its trigger fires without effect and the fault
  // is counted twice, not three times.
  config.faults[Fault::kStaleRead] = Trigger::AtFrames({1, 3, 4});
  config.faults[Fault::kReadElsewhere] = Trigger::AtFrames({2});
  // Frame 2 asks for 0x08004008 and is answered from 0x08004028, where the pattern holds 38 to 3B.
  // Those displaced bytes are what later stale reads must return.
  config.faults.readShift = 0x20;
  Unit unit(config);
  ASSERT_TRUE(unit.PokeFlash(0x08004000, Pattern(0x10, 128)));
  const struct {
    Bytes request;
    Bytes answer;
  } steps[] = {
      {ReadFrame(0x36, 0x08004000, 4), Answer(0x76, Pattern(0x10, 4))},         // none before it: answered rightly
      {ReadFrame(0xB6, 0x08004008, 4), Answer(0xF6, Pattern(0x38, 4))},         // from 0x08004028
      {ReadFrame(0x36, 0x08004010, 6), Answer(0x76, Pattern(0x38, 4, 6))},      // the displaced bytes, padded
      {ReadFrame(0xB6, 0x08004010, 2), Answer(0xF6, Pattern(0x38, 2))},         // still the same buffer
      {ReadFrame(0x36, 0x08004010, 2), Answer(0x76, Pattern(0x20, 2))},         // no fault: the flash again
  };
  for (const auto& step : steps) EXPECT_EQ(Joined(unit.Feed(Link::kSerial, step.request)), step.answer);
  EXPECT_EQ(unit.GetCounters().Applied(Fault::kStaleRead), 2u);
  EXPECT_EQ(unit.GetCounters().Applied(Fault::kReadElsewhere), 1u);
}

std::vector<std::vector<Output>> Traffic(uint64_t seed, double probability, int frames) {
  UnitConfig config = InBootloader();
  config.seed = seed;
  for (Fault f : {Fault::kDropAnswer, Fault::kCorruptAnswer, Fault::kGarbageBefore, Fault::kSplitAnswer}) {
    config.faults[f] = Trigger::WithProbability(probability);
  }
  Unit unit(config);
  std::vector<std::vector<Output>> all;
  for (int i = 0; i < frames; ++i) {
    // The sequence bit alternates and the address moves on by 16, so no request is a repeat of the
    // last one. The 200 reads stay below 0x08000C80, well inside the flash.
    all.push_back(unit.Feed(Link::kSerial, ReadFrame(i % 2 ? 0xB6 : 0x36, 0x08000000 + 16 * i, 16)));
  }
  return all;
}

int AnswersLost(const std::vector<std::vector<Output>>& traffic) {
  int lost = 0;
  // Of the four faults used here, dropping the answer is the one that leaves a request with no
  // output at all.
  for (const auto& outputs : traffic) lost += outputs.empty();
  return lost;
}

TEST(SimUnitFaults, ProbabilitiesAreReproducibleBySeed) {
  const auto a = Traffic(7, 0.3, 200);
  const auto b = Traffic(7, 0.3, 200);
  const auto c = Traffic(8, 0.3, 200);
  auto same = [](const std::vector<std::vector<Output>>& x, const std::vector<std::vector<Output>>& y) {
    for (size_t i = 0; i < x.size(); ++i) {
      // The number of outputs is compared too, because a split answer joins to the same bytes as
      // an unsplit one.
      if (Joined(x[i]) != Joined(y[i]) || x[i].size() != y[i].size()) return false;
    }
    return true;
  };
  EXPECT_TRUE(same(a, b));
  EXPECT_FALSE(same(a, c));
  // 30% of 200: about 60 lost answers; the bounds are many deviations wide.
  EXPECT_GT(AnswersLost(a), 25);
  // The deviation is the square root of 200 * 0.3 * 0.7, about 6.5, so both bounds lie more than
  // five deviations from 60.
  EXPECT_LT(AnswersLost(a), 100);
  EXPECT_EQ(AnswersLost(Traffic(7, 0.0, 200)), 0);
  EXPECT_EQ(AnswersLost(Traffic(7, 1.0, 50)), 50);
}

TEST(SimUnitFaults, TriggerTextsParseOrAreRefused) {
  // A text is a comma-separated list of frame numbers and percentages. 0 is refused since frames
  // count from 1, and 4294967296 is one more than 32 bits hold and would wrap to 0. "nan%" needs
  // care because comparisons with NaN are false, so a test for values below 0 or above 100
  // wouldn't catch it.
  const struct {
    const char* text;
    bool ok;
    double probability;
    std::vector<uint32_t> frames;
  } cases[] = {
      {"3", true, 0.0, {3}},          {"3,7", true, 0.0, {3, 7}},   {"5%", true, 0.05, {}},
      {"2,10%", true, 0.10, {2}},     {"100%", true, 1.0, {}},      {"0.5%", true, 0.005, {}},
      {"", false, 0, {}},             {"0", false, 0, {}},          {"x", false, 0, {}},
      {"3,", false, 0, {}},           {"-1", false, 0, {}},         {"101%", false, 0, {}},
      {"5%%", false, 0, {}},          {"4294967296", false, 0, {}}, {"nan%", false, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Trigger t;
    std::string error;
    EXPECT_EQ(sim::ParseTrigger(c.text, &t, &error), c.ok);
    if (c.ok) {
      // Compared with a small tolerance, since dividing a percentage by 100 may not give the very
      // same double as the literal.
      EXPECT_DOUBLE_EQ(t.probability, c.probability);
      EXPECT_EQ(t.frames, c.frames);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}
}  // namespace
