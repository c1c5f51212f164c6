// lorvane-soak: many downloads with the command-line tool into simulated
// units that misbehave at random, over TCP and serial, and the count of
// each outcome. Exits 1 when any download ended in a wrong status text, a
// false success or a hang, or, with the tool's default rounds, when fewer
// than 99 % of the recoverable timelines completed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/soak_run.h"

namespace {
const char kUsage[] =
    "usage: lorvane-soak [N] [--seed S] [--first K] [--jobs J] [--tool PATH] [--rounds R] [--classic] [--verbose]\n"
    "  N downloads (default 100), numbered from K (default 0); the plan of each\n"
    "  follows from the seed and its number, so 'lorvane-soak 1 --first 17 --verbose'\n"
    "  runs download 17 of a soak again and prints what the tool said.\n"
    "  --classic leaves out the hostile unit's tricks (answers twice, a unit deaf\n"
    "  while busy, writes not stored, reads from elsewhere or an old buffer, fake\n"
    "  answers) and their worst timelines.\n"
    "  --rounds R gives the tool --rounds R (1 to 10); without it the tool's default\n"
    "  applies, and at least 99 % of the recoverable timelines must complete.\n";

// Returns false for an unknown word and for an option whose value is missing, since such an option
// falls through to the last branch. When an option is repeated, the last one wins.
bool ParseArgs(int argc, char** argv, measure::SoakOptions* o, bool* verbose) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--seed" && hasValue) {
      o->seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--first" && hasValue) {
      o->first = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--jobs" && hasValue) {
      o->jobs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--tool" && hasValue) {
      o->tool = argv[++i];
    } else if (a == "--rounds" && hasValue) {
      o->rounds = std::atoi(argv[++i]);
      // Text that is not a number becomes 0 and is refused here, so a given --rounds is above 0,
      // which main uses to tell that it was given.
      if (o->rounds < 1 || o->rounds > 10) return false;
    } else if (a == "--classic") {
      o->faults = measure::FaultSet::kClassic;
    } else if (a == "--verbose") {
      *verbose = true;
    } else if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos) {
      // Only a word of digits is the count, so -5 gets the usage text.
      o->count = static_cast<uint32_t>(std::strtoul(a.c_str(), nullptr, 10));
    } else {
      return false;
    }
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  measure::SoakOptions options;
  // Set before parsing so that --tool can replace it.
  options.tool = LORVANE_IAP_PROGRAM;
  bool verbose = false;
  if (!ParseArgs(argc, argv, &options, &verbose)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  uint32_t done = 0;
  // Called with each result as the soak reports it. done counts these calls and is not the
  // download's number: with --first 17 it still starts at 1. Progress goes to stderr, which keeps
  // stdout for the results and the summary.
  const measure::SoakSummary summary = measure::RunSoak(options, [&](const measure::CaseResult& r) {
    ++done;
    if (verbose) {
      std::printf("%s: \"%s\" in %.2f s%s%s\n", r.plan.Describe().c_str(), r.status.c_str(), r.seconds,
                  r.why.empty() ? "" : " -- ", r.why.c_str());
      std::printf("%s\n", r.output.c_str());
    } else if (done % 50 == 0) {
      std::fprintf(stderr, "%u of %u\n", done, options.count);
    }
    // A stdout that is a pipe or a file is buffered in blocks; flushing shows each verbose result
    // while the soak is still running.
    std::fflush(stdout);
  });
  std::fputs(measure::FormatSummary(options, summary).c_str(), stdout);
  // Downloads that failed with a fitting text do not count against this; they matter only through
  // the recovered share below.
  const bool clean = summary.Count(measure::Verdict::kWrongText) == 0 &&
                     summary.Count(measure::Verdict::kFalseSuccess) == 0 && summary.Count(measure::Verdict::kHang) == 0;
  // With --rounds given the demand is only that nothing ends wrongly.
  const bool recovered = options.rounds > 0 || summary.RecoveredShare() >= measure::kLeastRecoveredShare;
  if (!recovered) {
    std::printf("FAULT fewer than %.0f %% of the recoverable timelines completed\n",
                measure::kLeastRecoveredShare * 100);
  }
  // The run count is compared too, so a soak that ran 98 of 100 downloads exits 1 even when those
  // 98 ended well. Bad arguments exit 2 above, which keeps them apart from a failed soak.
  return summary.runs == options.count && clean && recovered ? 0 : 1;
}
