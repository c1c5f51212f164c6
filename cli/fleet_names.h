// A fleet's host names resolved before any unit starts, several at once
// and each within a limit: one name behind a silent name server must not
// hold up the fleet for the resolver's full wait per name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Lookups waited for at once, and how long each may take.
constexpr size_t kLookupsAtOnce = 16;
constexpr int kLookupLimitMs = 5000;

// True with the address (network order) when the name resolves.
using HostLookup = std::function<bool(const std::string& host, uint32_t* address)>;

struct ResolvedHost {
  bool found = false;
  bool timedOut = false;  // given up after the limit
  uint32_t address = 0;   // network order
};

// Resolves every host (dotted IPv4 addresses without a lookup), at most
// atOnce lookups waited for at a time. A lookup past limitMs is given up
// as not found and its thread left to end on its own, so the call returns
// within about (hosts / atOnce + 1) × limitMs whatever the name server does.
std::vector<ResolvedHost> ResolveHosts(const std::vector<std::string>& hosts, const HostLookup& lookup,
                                       size_t atOnce = kLookupsAtOnce, int limitMs = kLookupLimitMs);

// The system's resolver, for IPv4.
bool SystemLookup(const std::string& host, uint32_t* address);
