/*
 * Moves one unit from a first pseudo-terminal to a new one on a watch thread, so the unit's state
 * outlives the hang-up.
 */
#include "sim/replug.h"

namespace sim {

namespace {
// How often the watch looks at the unit's frame count.
constexpr uint32_t kWatchMs = 2;
}  // namespace

void Replug::Start(PtyServer* first, uint32_t afterFrame, uint32_t awayMs, uint32_t baud,
                   std::function<void(const std::string&)> onBack) {
  worker_.Start([this, first, afterFrame, awayMs, baud, onBack] {
    const StopSignal& stop = worker_.Signal();
    while (unit_.GetCounters().framesHandled < afterFrame) {
      if (stop.WaitFor(kWatchMs)) return;
    }
    first->Stop();
    if (stop.WaitFor(awayMs)) return;
    again_ = std::make_unique<PtyServer>(unit_);
    std::string error;
    // An empty path tells onBack that the new terminal did not start.
    onBack(again_->Start(baud, &error) ? again_->DevicePath() : std::string());
  });
}

void Replug::Stop() {
  // The watch thread assigns again_, so it is ended first.
  worker_.Stop();
  if (again_ != nullptr) again_->Stop();
}

}  // namespace sim
