#include "bench/soak_plan.h"

#include <cstdio>
#include <random>

#include "bench/exchange.h"

namespace measure {

const std::vector<sim::Fault> kSoakFaults = {
    sim::Fault::kDropRequest, sim::Fault::kDropAnswer, sim::Fault::kCorruptAnswer, sim::Fault::kGarbageBefore,
    sim::Fault::kSplitAnswer, sim::Fault::kLateAnswer, sim::Fault::kCloseLink,     sim::Fault::kResetToApp,
    sim::Fault::kFailWrite};

namespace {
// Small images keep a download short; sizes around the piece and page
// boundaries are where padding and page counts go wrong.
constexpr uint32_t kMaxSoakImage = 3 * 1024;
constexpr double kArmChance = 0.35;          // each fault is armed in about a third of the downloads
constexpr double kRates[] = {0.01, 0.03, 0.08};
constexpr uint32_t kLateMs[] = {30, 120, 250, 700, 1500};  // inside and beyond the tool's limits

uint32_t DrawSize(std::mt19937_64& dice) {
  switch (dice() % 4) {
    case 0: return 64 * static_cast<uint32_t>(1 + dice() % (kMaxSoakImage / 64));
    case 1: return kPageBytes * static_cast<uint32_t>(1 + dice() % 2) + static_cast<uint32_t>(dice() % 9) - 4;
    default: return 1 + static_cast<uint32_t>(dice() % kMaxSoakImage);
  }
}

void DrawFaults(std::mt19937_64& dice, uint32_t imageSize, sim::FaultPlan* plan) {
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  for (sim::Fault f : kSoakFaults) {
    if (chance(dice) >= kArmChance) continue;
    (*plan)[f] = sim::Trigger::WithProbability(kRates[dice() % 3]);
  }
  plan->lateMs = kLateMs[dice() % 5];
  plan->splitGapMs = 1 + static_cast<uint32_t>(dice() % 60);
  plan->garbageBytes = 1 + static_cast<uint32_t>(dice() % 8);
  plan->failWriteAddr = kImageStart + static_cast<uint32_t>(dice() % imageSize);
  // A refusal that fires on a few percent of the frames would rarely meet
  // the one write that covers its address.
  if ((*plan)[sim::Fault::kFailWrite].Armed()) (*plan)[sim::Fault::kFailWrite] = sim::Trigger::WithProbability(0.5);
}
}  // namespace

SoakCase PlanCase(uint64_t seed, uint32_t index) {
  std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), index};
  std::mt19937_64 dice(sequence);
  SoakCase c;
  c.index = index;
  c.serial = index % 2 == 1;
  c.imageSeed = dice();
  c.unit.seed = dice();
  if (index < kFixedCases) {
    c.imageSize = 1000 + 24 * index;
    if (index >= 2) {
      c.unit.faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
      c.unit.faults.failWriteAddr = kImageStart + 2 * kPieceBytes;
    }
    return c;
  }
  c.imageSize = DrawSize(dice);
  DrawFaults(dice, c.imageSize, &c.unit.faults);
  return c;
}

std::string SoakCase::Describe() const {
  char head[96];
  std::snprintf(head, sizeof head, "%u: %s, %u bytes", index, serial ? "serial" : "TCP", imageSize);
  std::string text = head;
  bool any = false;
  for (sim::Fault f : kSoakFaults) {
    const sim::Trigger& t = unit.faults[f];
    if (!t.Armed()) continue;
    any = true;
    char item[96];
    std::snprintf(item, sizeof item, ", %s %g%%", sim::FaultName(f), t.probability * 100.0);
    text += item;
    if (f == sim::Fault::kLateAnswer) {
      std::snprintf(item, sizeof item, " (%u ms)", unit.faults.lateMs);
      text += item;
    }
    if (f == sim::Fault::kFailWrite) {
      std::snprintf(item, sizeof item, " (at 0x%08X)", unit.faults.failWriteAddr);
      text += item;
    }
  }
  if (!any) text += ", no faults";
  return text;
}

}  // namespace measure
