// The fleet's pure parts beside its schedule: waves, the failure limit,
// the report read back for --retry-failed, UTC times, the room check and
// names resolved several at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cli/fleet.h"
#include "cli/fleet_names.h"
#include "cli/fleet_retry.h"
#include "cli/fleet_room.h"
#include "cli/fleet_waves.h"
#include "cli/utc_time.h"
#include "platform/sockets.h"

namespace {

TEST(FleetFailureLimit, ParsesCountsAndSharesAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool good;
    size_t total;
    size_t threshold;
  };
  const Case cases[] = {
      {"3", true, 40, 3},     {"1", true, 1, 1},     {"10%", true, 40, 4},  {"10%", true, 41, 5},
      {"1%", true, 3, 1},     {"100%", true, 7, 7},  {"0", false, 0, 0},    {"0%", false, 0, 0},
      {"101%", false, 0, 0},  {"", false, 0, 0},     {"%", false, 0, 0},    {"-1", false, 0, 0},
      {"3.5", false, 0, 0},   {"5 %", false, 0, 0},  {"99999999", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FailureLimit limit;
    const std::string why = ParseFailureLimit(c.text, &limit);
    EXPECT_EQ(why.empty(), c.good) << why;
    if (c.good) EXPECT_EQ(FailureThreshold(limit, c.total), c.threshold);
  }
  EXPECT_EQ(FailureThreshold(FailureLimit{}, 40), 0u) << "no limit given: none";
}

TEST(FleetWaves, CanariesGoAloneAndTheRestWaitForAllOfThemToComplete) {
  struct Case {
    const char* what;
    WavePlan plan;
    WaveCounts counts;
    WaveVerdict verdict;
  };
  const Case cases[] = {
      {"no waves", {0, 0}, {5, 2, 3, 0}, WaveVerdict::kStart},
      {"a canary starts", {2, 0}, {1, 0, 0, 0}, WaveVerdict::kStart},
      {"after the canaries, one still runs", {2, 0}, {2, 1, 0, 0}, WaveVerdict::kWait},
      {"after the canaries, none ended yet", {2, 0}, {2, 0, 0, 0}, WaveVerdict::kWait},
      {"all canaries completed", {2, 0}, {2, 2, 0, 0}, WaveVerdict::kStart},
      {"a canary failed, one runs", {2, 0}, {2, 0, 1, 1}, WaveVerdict::kHalt},
      {"a canary failed", {2, 0}, {2, 1, 1, 1}, WaveVerdict::kHalt},
      {"a later unit failed after good canaries", {2, 0}, {9, 5, 1, 0}, WaveVerdict::kStart},
      {"below the failure limit", {0, 3}, {9, 4, 2, 0}, WaveVerdict::kStart},
      {"at the failure limit", {0, 3}, {9, 4, 3, 0}, WaveVerdict::kHalt},
      {"the limit holds during the canaries", {4, 1}, {1, 0, 1, 1}, WaveVerdict::kHalt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NextUnitVerdict(c.plan, c.counts), c.verdict);
  }
  EXPECT_EQ(WaveHaltReason({0, 3}, {9, 4, 3, 0}), "not started: 3 units did not complete, the --max-failures limit");
  EXPECT_EQ(WaveHaltReason({2, 0}, {2, 1, 1, 1}), "not started: a canary unit did not complete");
}

TEST(FleetRetry, ReadsQuotedFieldsAndLineEnds) {
  const auto records = ParseCsv("a,\"b,c\",\"say \"\"hi\"\"\"\r\n1,\"two\nlines\",\n");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (std::vector<std::string>{"a", "b,c", "say \"hi\""}));
  EXPECT_EQ(records[1], (std::vector<std::string>{"1", "two\nlines", ""}));
}

TEST(FleetRetry, TakesTheUnitsLastReportedAsNotCompletedInListOrder) {
  const std::vector<FleetUnit> listed = {{"127.0.0.1", 8899, 1}, {"Gantry-7", 8899, 2}, {"127.0.0.3", 9000, 3},
                                         {"-2-3", 8899, 4},     {"127.0.0.5", 8899, 5}};
  UnitResult completed;
  completed.unit = listed[0];
  completed.state = UnitState::kCompleted;
  UnitResult failed;
  failed.unit = listed[2];
  failed.state = UnitState::kFailed;
  failed.outcome = "Write Error!, at 0x08004040";
  UnitResult notStarted;
  notStarted.unit = listed[3];  // written as '-2-3 so that no spreadsheet computes it
  UnitResult aborted;
  aborted.unit = {"gantry-7", 8899, 2};
  aborted.state = UnitState::kAborted;
  UnitResult laterCompleted = completed;
  laterCompleted.unit = listed[4];
  UnitResult firstFailed = laterCompleted;
  firstFailed.state = UnitState::kFailed;
  // An appended report: unit 5 failed in the first run and completed in the second.
  const std::string report = FleetCsv({completed, failed, notStarted, aborted, firstFailed}) + FleetCsvHeader() +
                             FleetCsvRow(laterCompleted);
  std::vector<FleetUnit> retry;
  std::string error;
  ASSERT_TRUE(UnitsToRetry(report, listed, &retry, &error)) << error;
  ASSERT_EQ(retry.size(), 3u);
  EXPECT_EQ(UnitName(retry[0]), "Gantry-7:8899") << "a name matches in any case";
  EXPECT_EQ(UnitName(retry[1]), "127.0.0.3:9000");
  EXPECT_EQ(UnitName(retry[2]), "-2-3:8899");

  const struct {
    std::string report;
    const char* says;
  } refusals[] = {
      {"unit,state\nx,y\n", "names no host, port and result columns"},
      {FleetCsv({completed}) + "127.0.0.9,8899\n", "has 2 fields, not the report's 15"},
      {FleetCsvHeader() + FleetCsvRow([&] {
         UnitResult other = failed;
         other.unit = {"127.0.0.9", 8899, 1};
         return other;
       }()),
       "names 127.0.0.9:8899, which the host list does not"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.says);
    EXPECT_FALSE(UnitsToRetry(c.report, listed, &retry, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(UtcTime, WritesCivilTimesToTheMillisecond) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {951782400000 + 86399999, "2000-02-29T23:59:59.999Z"},
      {1798859045678, "2027-01-02T03:04:05.678Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {4107542400000, "2100-03-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(UtcText(system_clock::time_point(milliseconds(c.ms))), c.text) << c.ms;
}

TEST(FleetRoomCheck, RefusesWhatDoesNotFitAndSaysWhichJobsWould) {
  const uint64_t mib = 1024 * 1024;
  const struct {
    FleetRoom room;
    size_t together;
    const char* says;  // empty: fits
  } cases[] = {
      {{SIZE_MAX, UINT64_MAX}, 4096, ""},
      {{4096 + kSpareProcesses, 4096 * mib}, 4096, ""},
      {{4095 + kSpareProcesses, UINT64_MAX}, 4096,
       "--jobs 4096: 4096 units at once need 4112 processes, and this user may have 4111 (ulimit -Hu); use --jobs "
       "4095 or less"},
      {{10, UINT64_MAX}, 4096, "use --jobs 1 or less"},
      {{SIZE_MAX, 1000 * mib}, 4096,
       "--jobs 4096: 4096 units at once need about 4096 MiB of memory, and 1000 MiB are available; use --jobs 1000 "
       "or less"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const std::string why = RoomShortage(c.room, c.together, 4096);
    if (std::string(c.says).empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
  }
}

// A lookup the test holds until it lets go, counting how many run at once.
class HeldLookups {
 public:
  bool Lookup(const std::string& host, uint32_t* address) {
    const int now = ++m_running;
    int seen = m_most.load();
    while (now > seen && !m_most.compare_exchange_weak(seen, now)) {
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_released.wait(lock, [&] { return m_open || host.rfind("quick", 0) == 0; });
    --m_running;
    if (host.rfind("silent", 0) == 0) return false;
    *address = static_cast<uint32_t>(host.size());
    return true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_released.notify_all();
  }
  int Most() const { return m_most.load(); }

 private:
  std::atomic<int> m_running{0};
  std::atomic<int> m_most{0};
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_open = false;
};

TEST(FleetNames, ResolvesSeveralAtOnceAndGivesUpANameThatHangs) {
  auto held = std::make_shared<HeldLookups>();
  std::vector<std::string> hosts = {"127.0.0.7", "silent-1"};
  for (int i = 0; i < 40; ++i) hosts.push_back("quick-" + std::to_string(i));
  // Never answered while the call runs: only the limit ends its wait.
  hosts.push_back("silent-2");
  const std::vector<ResolvedHost> found =
      ResolveHosts(hosts, [held](const std::string& h, uint32_t* a) { return held->Lookup(h, a); }, 4, 200);
  held->Release();  // the lookups given up end now
  ASSERT_EQ(found.size(), hosts.size());
  EXPECT_TRUE(found[0].found);
  EXPECT_EQ(found[0].address, inet_addr("127.0.0.7")) << "a dotted address needs no lookup";
  for (size_t i : {size_t{1}, hosts.size() - 1}) {
    EXPECT_FALSE(found[i].found) << hosts[i];
    EXPECT_TRUE(found[i].timedOut) << hosts[i];
  }
  for (size_t i = 2; i + 1 < hosts.size(); ++i) {
    EXPECT_TRUE(found[i].found) << hosts[i];
    EXPECT_EQ(found[i].address, hosts[i].size()) << hosts[i];
  }
  EXPECT_LE(held->Most(), 4 + 2) << "at most four waited for, besides the two given up";
  EXPECT_GE(held->Most(), 2) << "lookups ran side by side";
}

}  // namespace
