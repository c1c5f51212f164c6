// The simulated unit fed with whatever a host might send. The first two
// bytes set the scene, the rest is the host's byte stream:
//   byte 0: bit 0 TCP (else serial), bit 1 start in the bootloader,
//           bit 2 arm every fault, bits 4-7 which pieces end with a pause;
//   byte 1: the piece size (0: everything in one piece).
// Properties: the unit never touches its own pages or anything past the
// information record below the image; and without faults every output is
// exactly one well-formed answer to a known request code.
#include <vector>

#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "sim/unit.h"

namespace fuzz {

namespace {
constexpr uint32_t kFlashBytes = 32 * 1024;  // small: the whole array is compared on every input
constexpr size_t kHeader = 2;

sim::UnitConfig SceneConfig(uint8_t scene) {
  sim::UnitConfig config;
  config.flashSize = kFlashBytes;
  config.startMode = (scene & 0x02) ? sim::Mode::kBootloader : sim::Mode::kApplication;
  if (scene & 0x04) {
    for (sim::Trigger& t : config.faults.triggers) t = sim::Trigger::WithProbability(0.2);
    config.faults.failWriteAddr = sim::kAppStart + 8;
    config.faults.badStoreAddr = sim::kAppStart + 12;
  }
  return config;
}

bool KnownCode(uint8_t code) {
  for (uint8_t known : {sim::kCmdEnter, sim::kCmdErase, sim::kCmdWrite, sim::kCmdWriteBytes, sim::kCmdLeave,
                        sim::kCmdRead}) {
    if (code == known) return true;
  }
  return false;
}

void CheckAnswer(const std::vector<uint8_t>& a) {
  FUZZ_CHECK(a.size() >= 4, "an answer shorter than start, length, code and check");
  FUZZ_CHECK(a[0] == sim::kStartByte, "an answer without the start byte");
  FUZZ_CHECK(a[1] >= 1 && a[1] <= 0x7F, "an answer length outside 1 to 127");
  FUZZ_CHECK(a.size() == size_t{a[1]} + 3u, "an answer whose length byte does not match its size");
  FUZZ_CHECK((a[2] & sim::kAnswerBit) != 0, "an answer code without the answer bit");
  FUZZ_CHECK(KnownCode(a[2] & 0x3F), "an answer to an unknown request code");
  FUZZ_CHECK(sim::XorOf(a.data() + 2, a[1]) == a.back(), "an answer with a wrong check byte");
}

void CheckOutputs(const std::vector<sim::Output>& outputs, bool faults) {
  for (const sim::Output& o : outputs) {
    FUZZ_CHECK(faults || !o.closeLink, "the link closed without a fault asking for it");
    if (!faults && !o.bytes.empty()) CheckAnswer(o.bytes);
  }
}

// The bootloader's own pages and the gap between the record and the image.
std::vector<uint8_t> Untouchable(const sim::Unit& unit) {
  std::vector<uint8_t> below = unit.ReadFlash(sim::kFlashBase, sim::kInfoAddr - sim::kFlashBase);
  const std::vector<uint8_t> gap =
      unit.ReadFlash(sim::kInfoAddr + sim::kInfoSize, sim::kAppStart - sim::kInfoAddr - sim::kInfoSize);
  below.insert(below.end(), gap.begin(), gap.end());
  return below;
}
}  // namespace

int SimUnit(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const uint8_t scene = data[0];
  const size_t piece = data[1] == 0 ? size : data[1];
  const bool faults = (scene & 0x04) != 0;
  const sim::Link link = (scene & 0x01) ? sim::Link::kTcp : sim::Link::kSerial;

  sim::Unit unit(SceneConfig(scene));
  const std::vector<uint8_t> before = Untouchable(unit);
  size_t index = 0;
  for (size_t at = kHeader; at < size; at += piece, ++index) {
    const size_t count = std::min(piece, size - at);
    CheckOutputs(unit.Feed(link, data + at, count), faults);
    if ((scene >> (4 + index % 4)) & 1) CheckOutputs(unit.InputIdle(link), faults);
  }
  CheckOutputs(unit.InputIdle(link), faults);
  FUZZ_CHECK(!unit.HasPartialInput(), "input still held after the line went idle");
  FUZZ_CHECK(Untouchable(unit) == before, "the bootloader's pages or the gap below the image changed");
  return 0;
}

}  // namespace fuzz
