#include "sim/output_queue.h"

#include <algorithm>

namespace sim {

void OutputQueue::Push(const std::vector<Output>& outputs) {
  Clock::time_point after = items_.empty() ? Clock::now() : items_.back().due;
  for (const Output& output : outputs) {
    // A unit's own pause starts once what is ahead of it has left; a line's
    // delay runs from now, but never lets an answer overtake an earlier one.
    const Clock::time_point from = output.onLine ? Clock::now() : after;
    const Clock::time_point due = std::max(after, from + std::chrono::milliseconds(output.delayMs));
    items_.push_back(Item{due, output});
    after = due;
  }
}

SendResult OutputQueue::Flush(int fd, const StopSignal& stop, const WriteOptions& options,
                              const std::function<void()>& discardInput) {
  while (!items_.empty()) {
    Item& head = items_.front();
    if (head.output.onLine && head.due > Clock::now()) return SendResult::kOk;
    if (stop.WaitUntil(head.due)) return SendResult::kStopped;
    if (head.output.deafDuringDelay) discardInput();
    Output out = head.output;
    out.delayMs = 0;
    items_.pop_front();
    const SendResult r = SendOutputs(fd, {out}, stop, options);
    if (r != SendResult::kOk) return r;
  }
  return SendResult::kOk;
}

int OutputQueue::MsUntilNext() const {
  if (items_.empty()) return -1;
  return MsUntil(items_.front().due);
}

}  // namespace sim
