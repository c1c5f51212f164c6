/*
 * Checks the wait event and the scoped lock with real threads and real time. A wait is expected to
 * give 1 for a non-zero signal, -1 for a zero signal or a missing event, and 0 when time runs out.
 * Upper time bounds are kept far above the expected duration, so that a busy machine does not fail
 * them.
 */
#include "link/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/elapsed.h"

namespace {
using Ms = std::chrono::milliseconds;

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - since).count();
}

TEST(WaitEvent, WaitWithoutEventFails) {
  CWaitEvent ev;
  EXPECT_FALSE(ev.IsCreated());
  EXPECT_EQ(ev.Wait(10), -1);
  EXPECT_EQ(ev.Signal(1), 0);
  EXPECT_EQ(ev.Release(), 0);
}

TEST(WaitEvent, WaitReportsTheSignalledResult) {
  struct Case {
    const char* name;
    BYTE result;
    int32_t expected;
  };
  const Case cases[] = {{"success", 1, 1}, {"failure", 0, -1}, {"any non-zero", 7, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWaitEvent ev;
    ASSERT_EQ(ev.Create(), 1);
    EXPECT_EQ(ev.Signal(c.result), 1);
    EXPECT_EQ(ev.Wait(1000), c.expected);
    EXPECT_EQ(ev.Release(), 1);
    EXPECT_FALSE(ev.IsCreated());
  }
}

TEST(WaitEvent, WaitTimesOutOnAnEventNeverSet) {
  CWaitEvent ev;
  ASSERT_EQ(ev.Create(), 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ev.Wait(60), 0);
  EXPECT_GE(ElapsedMs(start), testsupport::AtLeastMs(60));
}

TEST(WaitEvent, SignalFromAnotherThreadWakesTheWaiter) {
  CWaitEvent ev;
  ASSERT_EQ(ev.Create(), 1);
  std::thread signaller([&ev] {
    // The delay lets the main thread block in Wait first. Should the signal win the race, the
    // event stays set and Wait still returns 1.
    std::this_thread::sleep_for(Ms(30));
    ev.Signal(1);
  });
  EXPECT_EQ(ev.Wait(5000), 1);
  signaller.join();
}

TEST(WaitEvent, SecondCreateKeepsTheFirstEvent) {
  CWaitEvent ev;
  ASSERT_EQ(ev.Create(), 1);
  ASSERT_EQ(ev.Signal(1), 1);
  EXPECT_EQ(ev.Create(), 0);
  // A fresh event would not be set and the wait would time out.
  EXPECT_EQ(ev.Wait(0), 1);
}

TEST(WaitEvent, WaitReleasedChecksEveryHundredMilliseconds) {
  struct Case {
    const char* name;
    int32_t timeoutMs;
    int64_t atLeastMs;
  };
  // The minimum follows from whole 100 ms steps: 50 is raised to one step, while 250 holds two and
  // its last 50 ms add nothing.
  const Case cases[] = {{"50 ms makes one check", 50, 100}, {"250 ms makes two checks", 250, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWaitEvent ev;
    ASSERT_EQ(ev.Create(), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ev.WaitReleased(c.timeoutMs), 0);
    int64_t elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, testsupport::AtLeastMs(c.atLeastMs));
    EXPECT_LT(elapsed, c.atLeastMs + 1500);
    // The waiter that never came still finds the failure result.
    EXPECT_EQ(ev.Wait(0), -1);
  }
}

TEST(WaitEvent, WaitReleasedWithoutEventOrTimeReturnsAtOnce) {
  CWaitEvent none;
  // One start time covers all three calls, so the bound at the end limits their sum.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(none.WaitReleased(3000), 0);
  CWaitEvent created;
  ASSERT_EQ(created.Create(), 1);
  EXPECT_EQ(created.WaitReleased(0), 0);
  EXPECT_EQ(created.WaitReleased(-5), 0);
  EXPECT_LT(ElapsedMs(start), 1000) << "well under the 3 s a wait would take";
}

TEST(WaitEvent, WaitReleasedWakesTheWaiterWithFailureAndSeesItRelease) {
  CWaitEvent ev;
  ASSERT_EQ(ev.Create(), 1);
  // 99 is none of the results Wait gives, so the last check passes only if the waiter stored its
  // own.
  std::atomic<int32_t> waited{99};
  std::thread waiter([&] {
    waited = ev.Wait(5000);
    // WaitReleased looks for this call: without it, the main thread would use up its 3000 ms and
    // get 0.
    ev.Release();
  });
  std::this_thread::sleep_for(Ms(20));
  EXPECT_EQ(ev.WaitReleased(3000), 1);
  waiter.join();
  EXPECT_EQ(waited.load(), -1);
  EXPECT_FALSE(ev.IsCreated());
}

// A negative duration taken as unsigned, or as its size, would sleep for
// seconds or for weeks: far beyond a bound that a loaded machine's
// scheduling delays stay under.
TEST(WaitEvent, PauseSleepsOnlyForPositiveDurations) {
  auto start = std::chrono::steady_clock::now();
  CWaitEvent::Pause(0);
  CWaitEvent::Pause(-2000);
  EXPECT_LT(ElapsedMs(start), 1000);
  CWaitEvent::Pause(30);
  EXPECT_GE(ElapsedMs(start), testsupport::AtLeastMs(30));
}

TEST(AutoLock, HoldsTheLockForItsScope) {
  CLock lock;
  std::atomic<bool> entered{false};
  // Declared outside the block because the join must follow the unlock: joining while held exists
  // would wait forever for a thread that is itself waiting for the lock.
  std::thread other;
  {
    CAutoLock held(&lock);
    other = std::thread([&] {
      CAutoLock mine(&lock);
      entered = true;
    });
    // Gives the other thread time to reach the lock; if the lock did not exclude it, entered would
    // normally be true by now.
    std::this_thread::sleep_for(Ms(50));
    EXPECT_FALSE(entered.load());
  }
  other.join();
  EXPECT_TRUE(entered.load());
}
}  // namespace
