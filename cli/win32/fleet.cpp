// The fleet's processes on Windows: start, watch, collect, and pass an
// interrupt on. Every unit runs in one job object that ends them all when
// the fleet goes; their output is read overlapped on one completion port,
// so the number of units at once is bounded by --jobs alone.
#include "cli/fleet.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "cli/fleet_process.h"
#include "cli/os_services.h"
#include "cli/win32/fleet_stop.h"
#include "cli/win32/unit_process.h"

namespace {
using Clock = std::chrono::steady_clock;

// How long one round of the watch loop waits for output.
constexpr DWORD kPollMs = 50;
// After an interrupt, how long the units get to finish their running
// command before they are ended: as on Linux.
constexpr auto kStopLimit = std::chrono::seconds(30);
// The exit status a unit ended by the fleet is given; told apart by its text.
constexpr UINT kEndedByFleetCode = 1;
// A process ended by an exception (or by Ctrl-C before its handler was in
// place) exits with the exception's code, from here up.
constexpr DWORD kFirstErrorStatus = 0xC0000000;
constexpr DWORD kControlCExit = 0xC000013A;

std::atomic<bool> s_stopAsked{false};

void OnStop() { s_stopAsked.store(true); }

// One standard stream of a unit, read a piece at a time.
struct Stream {
  OVERLAPPED overlapped{};
  HANDLE pipe = nullptr;
  char buffer[4096];
  std::string text;
};

struct Running {
  size_t index = 0;
  UnitProcess process;
  Stream out;
  Stream err;
  Clock::time_point start;
  bool endedByFleet = false;
};

void CloseStream(Stream* s) {
  if (s->pipe != nullptr) CloseHandle(s->pipe);
  s->pipe = nullptr;
}

// Asks for the next piece; its end, or the pipe's, comes on the port. A read
// that ends at once still posts its completion there.
void ReadNext(Stream* s) {
  s->overlapped = OVERLAPPED{};
  if (ReadFile(s->pipe, s->buffer, sizeof s->buffer, nullptr, &s->overlapped) ||
      GetLastError() == ERROR_IO_PENDING) {
    return;
  }
  CloseStream(s);  // the unit has closed it already
}

// Waits up to kPollMs for the first piece of output, then takes all that
// have come. A stream is closed when its pipe ends; no read is left
// pending on a closed one, so no buffer is written after its unit goes.
void Watch(HANDLE port) {
  DWORD wait = kPollMs;
  for (;;) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, wait);
    if (overlapped == nullptr) return;  // nothing more for now
    Stream* s = reinterpret_cast<Stream*>(key);
    if (!ok) {
      CloseStream(s);
    } else {
      KeepUnitOutput(&s->text, s->buffer, bytes);
      ReadNext(s);
    }
    wait = 0;
  }
}

// What ended a unit from outside, in words; empty when it exited itself.
std::string EndedBy(const Running& r, DWORD status) {
  if (r.endedByFleet) {
    return "the fleet: no end within " + std::to_string(kStopLimit.count()) + " s of the interrupt";
  }
  if (status == kControlCExit) return "Ctrl-C";
  if (status < kFirstErrorStatus) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(status));
  return text;
}

// The result once the unit has exited and both its pipes have ended; false
// while either is still open.
bool Ended(const FleetUnit& unit, const std::string& imageSha256, Running* r, UnitResult* result) {
  if (r->out.pipe != nullptr || r->err.pipe != nullptr) return false;
  if (WaitForSingleObject(r->process.process, 0) != WAIT_OBJECT_0) return false;
  DWORD status = 0;
  GetExitCodeProcess(r->process.process, &status);
  CloseHandle(r->process.process);
  r->process.process = nullptr;
  EndedProcess ended;
  ended.endedBy = EndedBy(*r, status);
  ended.exitCode = ended.endedBy.empty() ? static_cast<int>(status) : -1;
  ended.seconds = std::chrono::duration<double>(Clock::now() - r->start).count();
  ended.outText = std::move(r->out.text);
  ended.errText = std::move(r->err.text);
  *result = EndedUnitResult(unit, ended, imageSha256);
  return true;
}

void EndAll(std::vector<std::unique_ptr<Running>>* running) {
  for (const auto& r : *running) {
    if (r->process.process == nullptr || r->endedByFleet) continue;
    r->endedByFleet = TerminateProcess(r->process.process, kEndedByFleetCode) != 0;
  }
}

// The handles a fleet's units are run with.
struct FleetHandles {
  HANDLE job = nullptr;
  HANDLE stop = nullptr;
  HANDLE port = nullptr;
};

// Starts the unit and its first reads; false when it could not be started.
bool Start(const FleetPlan& plan, size_t index, const FleetHandles& fleet, std::unique_ptr<Running>* started) {
  auto r = std::make_unique<Running>();
  r->index = index;
  if (fleet.job == nullptr || !StartUnitProcess(UnitArgs(plan, plan.units[index]), fleet.job, fleet.stop, fleet.port,
                                          reinterpret_cast<ULONG_PTR>(&r->out), reinterpret_cast<ULONG_PTR>(&r->err),
                                          &r->process)) {
    return false;
  }
  r->out.pipe = r->process.out;
  r->err.pipe = r->process.err;
  r->start = Clock::now();
  ReadNext(&r->out);
  ReadNext(&r->err);
  *started = std::move(r);
  return true;
}
}  // namespace

std::vector<UnitResult> RunFleet(const FleetPlan& plan,
                                 const std::function<void(const UnitResult&, size_t, size_t)>& onDone,
                                 bool* interrupted) {
  std::vector<UnitResult> results(plan.units.size());
  for (size_t i = 0; i < plan.units.size(); ++i) results[i].unit = plan.units[i];
  const size_t jobs = plan.jobs < 1 ? 1 : static_cast<size_t>(plan.jobs);
  s_stopAsked.store(false);
  InterruptGuard signals(OnStop);
  // The fleet holds the only handle of the job: however it ends, the
  // system closes it and ends every unit still running.
  FleetHandles fleet;
  fleet.job = MakeKillOnCloseJob();
  fleet.port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (fleet.port == nullptr && fleet.job != nullptr) {
    CloseHandle(fleet.job);
    fleet.job = nullptr;
  }
  // Set once on Ctrl-C: each unit takes it as its own Ctrl-C. The units run
  // in process groups of their own, which the console's Ctrl-C passes by,
  // so each is asked exactly once, as on Linux.
  fleet.stop = MakeFleetStopEvent();
  std::vector<std::unique_ptr<Running>> running;
  size_t next = 0;
  size_t ended = 0;
  bool stopping = false;
  Clock::time_point stopDeadline;
  while (next < plan.units.size() || !running.empty()) {
    if (!stopping && s_stopAsked.load()) {
      stopping = true;
      stopDeadline = Clock::now() + kStopLimit;
      if (fleet.stop != nullptr) SetEvent(fleet.stop);
    }
    if (stopping && Clock::now() > stopDeadline) EndAll(&running);
    while (!stopping && running.size() < jobs && next < plan.units.size()) {
      std::unique_ptr<Running> r;
      if (Start(plan, next, fleet, &r)) {
        running.push_back(std::move(r));
      } else {
        results[next].state = UnitState::kFailed;
        results[next].outcome = fleet.job == nullptr
                                    ? "the unit's process could not be started: no job object to end it with the fleet"
                                    : "the unit's process could not be started";
        onDone(results[next], ++ended, plan.units.size());
      }
      ++next;
    }
    if (stopping && next < plan.units.size()) next = plan.units.size();  // the rest stay "not started"
    if (fleet.port != nullptr) Watch(fleet.port);
    for (size_t i = 0; i < running.size();) {
      Running& r = *running[i];
      if (!Ended(plan.units[r.index], plan.imageSha256, &r, &results[r.index])) {
        ++i;
        continue;
      }
      onDone(results[r.index], ++ended, plan.units.size());
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  DropFleetStopEvent(fleet.stop);
  if (fleet.port != nullptr) CloseHandle(fleet.port);
  if (fleet.job != nullptr) CloseHandle(fleet.job);
  for (UnitResult& r : results) {
    if (r.state == UnitState::kNotStarted) r.outcome = "not started: the fleet was interrupted";
  }
  if (interrupted != nullptr) *interrupted = stopping;
  return results;
}
