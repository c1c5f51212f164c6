/*
 * Turns trigger texts into frame numbers and a probability, and decides for each frame which
 * faults fire. Roll packs its result as a mask, the form ArmedFaults::Has tests. Roll, Below and
 * NonStartByte draw from one engine, so an added call to any of them can shift later draws.
 */
#include "sim/faults.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "sim/framing.h"

namespace sim {

const char* FaultName(Fault fault) {
  // Indexed by the enum's value, so the order must match Fault.
  static const char* const kNames[kFaultCount] = {
      "drop-request", "drop-answer", "corrupt-answer", "garbage-before", "split-answer",
      "late-answer",  "close-after", "reset-after",    "fail-write",     "bad-store",
      "line-delay",   "double-answer", "deaf-busy",   "lose-store",     "read-elsewhere",
      "stale-read",   "fake-answer",   "fail-erase",
      "record-elsewhere", "other-unit", "no-read",    "read-status",
      "stray-byte",     "read-to-write", "app-chatter"};
  return kNames[static_cast<int>(fault)];
}

namespace {
bool ParseTriggerItem(const std::string& item, Trigger* out) {
  if (item.empty()) return false;
  const char* begin = item.c_str();
  char* end = nullptr;
  errno = 0;
  if (item.back() == '%') {
    const double percent = std::strtod(begin, &end);
    // The negated range test also refuses "nan%".
    if (errno != 0 || end != begin + item.size() - 1 || !(percent >= 0.0 && percent <= 100.0)) return false;
    out->probability = percent / 100.0;
    return true;
  }
  // strtoul alone would accept leading spaces and a minus sign.
  if (item.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long frame = std::strtoul(begin, &end, 10);
  if (errno != 0 || frame == 0 || frame > UINT32_MAX) return false;
  out->frames.push_back(static_cast<uint32_t>(frame));
  return true;
}
}  // namespace

bool ParseTrigger(const std::string& text, Trigger* out, std::string* error) {
  // Filled locally, so a bad item leaves *out untouched; of several percentages the last one
  // counts.
  Trigger trigger;
  size_t from = 0;
  while (true) {
    const size_t comma = text.find(',', from);
    const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (!ParseTriggerItem(item, &trigger)) {
      *error = "'" + text + "' is not a list of frame numbers (from 1) and/or a probability such as 5%";
      return false;
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  *out = trigger;
  return true;
}

uint32_t FaultDice::Roll(const FaultPlan& plan, uint32_t frame) {
  uint32_t fired = 0;
  for (int i = 0; i < kFaultCount; ++i) {
    const Trigger& t = plan.triggers[i];
    bool fire = std::find(t.frames.begin(), t.frames.end(), frame) != t.frames.end();
    if (t.probability > 0.0) {
      // The top 53 bits fit a double exactly; staying below 1 makes 100% fire on every frame.
      const double draw = static_cast<double>(engine_() >> 11) * 0x1.0p-53;  // [0, 1)
      fire = fire || draw < t.probability;
    }
    if (fire) fired |= 1u << i;
  }
  return fired;
}

uint32_t FaultDice::Below(uint32_t bound) { return static_cast<uint32_t>(engine_() % bound); }

uint8_t FaultDice::NonStartByte() {
  // Skips 0xAA without a retry: 0xA9 stays, 0xAA becomes 0xAB, 0xFE becomes 0xFF.
  const uint8_t b = static_cast<uint8_t>(Below(255));
  return b >= kStartByte ? static_cast<uint8_t>(b + 1) : b;
}

}  // namespace sim
