// The hostile unit's part of a soak plan: its tricks among the drawn faults,
// and the worst timelines built on them (see Trick in bench/soak_plan.h).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "bench/soak_plan.h"

namespace measure {

// Each drawn fault is armed in about a third of the downloads, at one of
// a few rates.
constexpr double kArmChance = 0.35;
constexpr double kRates[] = {0.01, 0.03, 0.08};
// The frames a download's unit takes before the first piece: enter, the
// probe's two reads (the record, the start of the first page), erase.
constexpr uint32_t kFramesBeforePieces = 4;

// Arms each of the faults with kArmChance, at a rate drawn from kRates.
void ArmSome(std::mt19937_64& dice, const std::vector<sim::Fault>& faults, sim::FaultPlan* plan);

// Arms each trick in about a third of the downloads, at a drawn rate, with
// drawn sizes; a unit deaf while busy gets a write time to be deaf in.
void DrawTricks(std::mt19937_64& dice, SoakCase* c);

// The n-th trick timeline of a soak: each trick on both links in every run
// of fourteen.
void PlanTrick(uint32_t n, std::mt19937_64& dice, SoakCase* c);

}  // namespace measure
