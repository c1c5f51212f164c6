// The fleet's processes on Windows. Every unit runs in one job object that
// ends them all when the fleet goes; their output is read overlapped on one
// completion port, so the number of units at once is bounded by --jobs
// alone; an interrupt is passed on through an event every unit inherits.
#include "cli/fleet_processes.h"

#include <chrono>
#include <cstdio>

#include "cli/win32/fleet_stop.h"
#include "cli/win32/unit_process.h"

namespace {
using Clock = std::chrono::steady_clock;

// The exit status a unit ended by the fleet is given; told apart by its text.
constexpr UINT kEndedByFleetCode = 1;
// A process ended by an exception (or by Ctrl-C before its handler was in
// place) exits with the exception's code, from here up.
constexpr DWORD kFirstErrorStatus = 0xC0000000;
constexpr DWORD kControlCExit = 0xC000013A;

// One standard stream of a unit, read a piece at a time.
struct Stream {
  OVERLAPPED overlapped{};
  HANDLE pipe = nullptr;
  char buffer[4096];
  std::string text;
};

struct UnitRun {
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

// Waits up to waitMs for the first piece of output, then takes all that
// have come. A stream is closed when its pipe ends; no read is left
// pending on a closed one, so no buffer is written after its unit goes.
void Watch(HANDLE port, DWORD waitMs) {
  DWORD wait = waitMs;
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
std::string EndedBy(const UnitRun& r, DWORD status) {
  if (r.endedByFleet) {
    return "the fleet: no end within " + std::to_string(kFleetStopLimitS) + " s of the interrupt";
  }
  if (status == kControlCExit) return "Ctrl-C";
  if (status < kFirstErrorStatus) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(status));
  return text;
}

// How the unit ended, once it has exited and both its pipes have ended;
// false while either is still open.
bool Ended(UnitRun* r, EndedProcess* ended) {
  if (r->out.pipe != nullptr || r->err.pipe != nullptr) return false;
  if (WaitForSingleObject(r->process.process, 0) != WAIT_OBJECT_0) return false;
  DWORD status = 0;
  GetExitCodeProcess(r->process.process, &status);
  CloseHandle(r->process.process);
  r->process.process = nullptr;
  ended->endedBy = EndedBy(*r, status);
  ended->exitCode = ended->endedBy.empty() ? static_cast<int>(status) : -1;
  ended->seconds = std::chrono::duration<double>(Clock::now() - r->start).count();
  ended->outText = std::move(r->out.text);
  ended->errText = std::move(r->err.text);
  return true;
}

void EndAll(std::vector<std::unique_ptr<UnitRun>>* running) {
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
bool StartUnit(const std::vector<std::string>& args, size_t index, const FleetHandles& fleet,
               std::unique_ptr<UnitRun>* started) {
  auto r = std::make_unique<UnitRun>();
  r->index = index;
  if (fleet.job == nullptr || !StartUnitProcess(args, fleet.job, fleet.stop, fleet.port,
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

struct FleetProcesses::State {
  FleetHandles fleet;
  std::vector<std::unique_ptr<UnitRun>> running;
};

FleetProcesses::FleetProcesses() : m_state(std::make_unique<State>()) {
  // The fleet holds the only handle of the job: however it ends, the
  // system closes it and ends every unit still running.
  FleetHandles& fleet = m_state->fleet;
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
}

FleetProcesses::~FleetProcesses() {
  const FleetHandles& fleet = m_state->fleet;
  DropFleetStopEvent(fleet.stop);
  if (fleet.port != nullptr) CloseHandle(fleet.port);
  if (fleet.job != nullptr) CloseHandle(fleet.job);
}

bool FleetProcesses::Start(size_t index, const std::vector<std::string>& args, std::string* failure) {
  std::unique_ptr<UnitRun> r;
  if (!StartUnit(args, index, m_state->fleet, &r)) {
    *failure = m_state->fleet.job == nullptr
                   ? "the unit's process could not be started: no job object to end it with the fleet"
                   : "the unit's process could not be started";
    return false;
  }
  m_state->running.push_back(std::move(r));
  return true;
}

size_t FleetProcesses::Running() const { return m_state->running.size(); }

std::vector<std::pair<size_t, EndedProcess>> FleetProcesses::Collect(int waitMs) {
  std::vector<std::pair<size_t, EndedProcess>> ended;
  if (m_state->fleet.port != nullptr) Watch(m_state->fleet.port, static_cast<DWORD>(waitMs));
  std::vector<std::unique_ptr<UnitRun>>& running = m_state->running;
  for (size_t i = 0; i < running.size();) {
    EndedProcess process;
    if (!Ended(running[i].get(), &process)) {
      ++i;
      continue;
    }
    ended.emplace_back(running[i]->index, std::move(process));
    running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return ended;
}

void FleetProcesses::AskToStop() {
  if (m_state->fleet.stop != nullptr) SetEvent(m_state->fleet.stop);
}

void FleetProcesses::Kill() { EndAll(&m_state->running); }
