#include "cli/fleet_names.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sockets.h"

namespace {
using Clock = std::chrono::steady_clock;

// Shared with the lookup threads, which may outlive the call.
struct Lookups {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<ResolvedHost> results;
  std::vector<bool> ended;
};

bool DottedAddress(const std::string& host, uint32_t* address) {
  in_addr parsed{};
  parsed.s_addr = inet_addr(host.c_str());
  if (parsed.s_addr == INADDR_NONE) return false;
  *address = parsed.s_addr;
  return true;
}
}  // namespace

bool SystemLookup(const std::string& host, uint32_t* address) {
  in_addr found{};
  if (!winsock::LookupHostV4(host.c_str(), &found)) return false;
  *address = found.s_addr;
  return true;
}

std::vector<ResolvedHost> ResolveHosts(const std::vector<std::string>& hosts, const HostLookup& lookup, size_t atOnce,
                                       int limitMs) {
  const size_t total = hosts.size();
  auto shared = std::make_shared<Lookups>();
  shared->results.resize(total);
  shared->ended.assign(total, false);
  std::vector<size_t> waiting;  // indexes whose lookup runs
  std::vector<Clock::time_point> deadline(total);
  size_t next = 0;
  std::unique_lock<std::mutex> lock(shared->mutex);
  while (next < total || !waiting.empty()) {
    while (next < total && waiting.size() < (atOnce < 1 ? 1 : atOnce)) {
      const size_t i = next++;
      uint32_t address = 0;
      if (DottedAddress(hosts[i], &address)) {
        shared->results[i] = {true, false, address};
        continue;
      }
      deadline[i] = Clock::now() + std::chrono::milliseconds(limitMs);
      waiting.push_back(i);
      std::thread([shared, i, host = hosts[i], lookup] {
        ResolvedHost result;
        result.found = lookup(host, &result.address);
        std::lock_guard<std::mutex> guard(shared->mutex);
        shared->results[i] = result;
        shared->ended[i] = true;
        shared->done.notify_all();
      }).detach();
    }
    if (waiting.empty()) continue;
    Clock::time_point soonest = deadline[waiting.front()];
    for (size_t i : waiting) soonest = std::min(soonest, deadline[i]);
    shared->done.wait_until(lock, soonest);
    const Clock::time_point now = Clock::now();
    for (size_t k = 0; k < waiting.size();) {
      const size_t i = waiting[k];
      if (!shared->ended[i] && now < deadline[i]) {
        ++k;
        continue;
      }
      if (!shared->ended[i]) shared->results[i] = {false, true, 0};
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  // A lookup given up may still end later: it writes only into the shared
  // copy, not into what is returned.
  return shared->results;
}
