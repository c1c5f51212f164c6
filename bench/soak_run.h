// Runs soak downloads: for each, a fresh simulated unit on its own port or
// pseudo-terminal with the planned faults, the command-line tool as a child
// process with a bound, and the verdict.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/soak_judge.h"
#include "bench/soak_plan.h"

namespace measure {

struct SoakOptions {
  std::string tool;        // path of lorvane-iap
  uint64_t seed = 1;
  uint32_t first = 0;      // number of the first download
  uint32_t count = 100;
  int jobs = 2;            // downloads at a time
  FaultSet faults = FaultSet::kHostile;
  int rounds = 0;          // the tool's --rounds; 0 leaves its default
};

// The tool's default rounds, which the bound of a download allows for when
// the soak does not give --rounds.
constexpr int kToolDefaultRounds = 3;
// The share of the recoverable timelines that must complete with the
// tool's default rounds.
constexpr double kLeastRecoveredShare = 0.99;

struct CaseResult {
  SoakCase plan;
  Verdict verdict = Verdict::kHang;
  std::string why;         // for the verdicts that are faults
  std::string status;      // the tool's last status text
  double seconds = 0;
  std::string output;      // what the tool printed
  sim::Counters counters;  // the unit's
};

constexpr int kVerdictCount = 5;

struct SoakSummary {
  uint32_t runs = 0;
  double seconds = 0;
  std::array<uint32_t, kVerdictCount> verdicts{};
  std::array<std::array<uint32_t, kVerdictCount>, 2> byLink{};  // [0] TCP, [1] serial
  std::map<std::string, uint32_t> failureTexts;
  std::array<uint64_t, sim::kFaultCount> faultsApplied{};
  double slowestSeconds = 0;
  uint32_t combinations = 0;     // downloads planned as a worst timeline
  uint32_t combinationsHit = 0;  // of those, the ones whose unit showed every fault of it
  uint32_t tricks = 0;           // downloads planned as a hostile unit's worst timeline
  uint32_t tricksHit = 0;
  // Downloads planned recoverable (see SoakCase::Recoverable): each
  // verdict, and of the recovery timelines the ones whose unit showed
  // every fault of it.
  std::array<uint32_t, kVerdictCount> recoverable{};
  uint32_t recoveries = 0;
  uint32_t recoveriesHit = 0;
  std::array<uint32_t, kVerdictCount> slowErases{};  // by verdict
  std::array<uint32_t, kVerdictCount> wrongBaud{};   // by verdict
  std::array<uint32_t, kVerdictCount> held{};        // units holding something before: by verdict
  uint32_t alreadyCurrent = 0;  // downloads that said the unit held the image already
  std::vector<CaseResult> faulty;  // wrong texts, false successes, hangs

  uint32_t Count(Verdict v) const { return verdicts[static_cast<int>(v)]; }
  uint32_t Recoverable() const;
  // Completed recoverable timelines, of all of them; 1 when there were none.
  double RecoveredShare() const;
};

// A failure text as the summary counts it: the read-back's texts without
// their address and bytes.
std::string FailureKind(const std::string& status);

// The longest a download of this plan may take: every command of the tool
// using all its attempts and time limits, with room for a loaded machine.
// rounds: what the tool was given, 0 for its default.
uint32_t BoundMs(const SoakCase& c, int rounds);

CaseResult RunCase(const SoakCase& c, const std::string& tool, const std::string& workDir, int rounds = 0);

// progress (may be empty) is called after each download, from the thread
// that ran it, one call at a time.
SoakSummary RunSoak(const SoakOptions& options, const std::function<void(const CaseResult&)>& progress);

std::string FormatSummary(const SoakOptions& options, const SoakSummary& summary);

}  // namespace measure
