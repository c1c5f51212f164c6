// Upgrading many units: one process of the tool per unit, at most N at a
// time, each unit's result gathered from its own summary. A unit that fails
// never stops the others; SIGINT, SIGTERM or SIGHUP (on Windows Ctrl-C,
// Ctrl-Break or closing the console) starts no further unit and lets the
// running ones finish; a second one asks each running one once to abort,
// which it does at its next check.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/fleet_waves.h"

struct FleetUnit {
  std::string host;
  int32_t port = 0;
  int32_t line = 0;  // in the host list
};

// One "host[:port]" a line; '#' starts a comment; blank lines are skipped.
// Refused with the line number in *error: a bad port, a host with spaces or
// too long for the link, and a unit listed twice (two processes would fight
// over one unit). An empty list is refused too.
bool ParseHostList(const std::string& text, int32_t defaultPort, std::vector<FleetUnit>* units, std::string* error);

enum class UnitState {
  kCompleted,   // exited with 0, and its summary proves the image (see UnitProof)
  kFailed,      // it exited with another code, or proved nothing
  kAborted,     // interrupted, or ended from outside (a signal, an exception)
  kNotStarted,  // never started: the fleet was interrupted first
};
const char* UnitStateName(UnitState state);  // "completed", "failed", ...

struct UnitResult {
  FleetUnit unit;
  UnitState state = UnitState::kNotStarted;
  int exitCode = -1;  // -1: ended from outside, or never started
  int signal = 0;
  double seconds = 0;
  int rounds = 0;       // the download's rounds, from its summary (0: none told)
  int64_t imageSize = -1;   // the image it took, from its summary (-1: none told)
  std::string imageSha256;
  std::string outcome;  // the unit's last status text, from its summary
  std::string detail;   // the last line it wrote as a diagnosis
  std::string summary;  // the unit's own JSON summary as it printed it
  std::string failedStep;  // the step at fault, from its summary
  std::string image;       // the image's name as the fleet was given it
  bool alreadyCurrent = false;  // it held the image already, from its summary
  int64_t pagesSkipped = 0;     // pages it held already and were left alone, from its summary
  std::string startUtc;  // when its process started and ended ("2027-01-02T03:04:05.678Z")
  std::string endUtc;
};

struct FleetPlan {
  std::string program;                    // the tool, run once per unit
  std::vector<std::string> optionArgs;    // after the link options (such as --json)
  std::vector<std::string> commandArgs;   // the command and its arguments
  std::string tracePrefix;                // each unit traces to prefix.host_port; empty: none
  std::string imageSha256;                // the image each unit must prove it took
  std::string backupPrefix;               // backup: each unit's file, prefix.host_port, ends its words
  std::function<void(const FleetUnit&)> onStart;  // may be empty: told as each unit's process starts
  std::vector<FleetUnit> units;
  int jobs = 1;
  WavePlan waves;
  // Called on the first interrupt, with the units still running (they
  // finish their command), and on the second, which aborts them (abort).
  std::function<void(size_t running, bool abort)> onStopping;
};

// Name of the trace file of one unit.
std::string UnitTracePath(const std::string& prefix, const FleetUnit& unit);

// The argument list of one unit's process (argv[0] is the program).
std::vector<std::string> UnitArgs(const FleetPlan& plan, const FleetUnit& unit);

// Runs every unit; onDone is called on this thread as each one ends, with
// the count ended so far. Results come back in list order. *interrupted
// (may be null) tells whether a signal stopped the fleet.
std::vector<UnitResult> RunFleet(const FleetPlan& plan,
                                 const std::function<void(const UnitResult&, size_t ended, size_t total)>& onDone,
                                 bool* interrupted);

// Takes the outcome, rounds and image from result->summary, the unit's own
// summary line; clears a summary that is no JSON object.
void ReadUnitSummary(UnitResult* result);

// "host:port".
std::string UnitName(const FleetUnit& unit);
// The line printed as a unit ends.
std::string UnitLine(const UnitResult& result, size_t ended, size_t total);
// The summary table with a closing count line; image, when given, heads it
// (the image's name, size and SHA-256).
std::string FleetTable(const std::vector<UnitResult>& results, const std::string& image = std::string());
// The per-unit report: a header and one row per unit.
std::string FleetCsv(const std::vector<UnitResult>& results);
// Its parts, for a report written as the units end.
std::string FleetCsvHeader();
std::string FleetCsvRow(const UnitResult& result);
