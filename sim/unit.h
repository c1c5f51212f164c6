// The simulated unit without any I/O: bytes from the host go in, the bytes
// to send back come out with the pauses to keep before them. Holds the flash,
// the application/bootloader state, the repeat rule and the faults.
//
// Thread rules: every public call takes the unit's own lock, so a test may
// read counters or flash and change faults while a transport thread feeds it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/bootloader.h"
#include "sim/faults.h"
#include "sim/flash.h"
#include "sim/framing.h"

namespace sim {

enum class Link { kSerial, kTcp };  // on TCP the application also takes frame 0x30 as a wake-up
enum class Mode { kApplication, kBootloader };

// One piece of output: wait delayMs (the unit busy, or a fault), then send bytes
// (may be empty), then close the connection if closeLink is set.
// With onLine set the pause is the line's, not the unit's: the unit goes on
// taking requests meanwhile, and the bytes still leave in order. With
// deafDuringDelay set (a unit's own pause only) whatever the host sends
// during the pause is lost.
struct Output {
  uint32_t delayMs = 0;
  std::vector<uint8_t> bytes;
  bool closeLink = false;
  bool onLine = false;
  bool deafDuringDelay = false;
};

struct UnitConfig {
  uint32_t flashSize = kDefaultFlashSize;
  Mode startMode = Mode::kApplication;
  Timing timing;
  uint64_t seed = 1;
  FaultPlan faults;
};

struct Counters {
  std::array<uint32_t, 128> framesByCode{};  // frames the bootloader took, by code without the sequence bit
  uint32_t framesHandled = 0;                // their sum: the frame numbers that faults fire on
  uint32_t framesIgnored = 0;                // complete frames that arrived in application mode
  uint32_t framesRejected = 0;               // wrong check byte, bad length byte, unknown code, bad payload size
  uint32_t repeats = 0;                      // requests answered again from the last answer
  uint32_t answersSent = 0;                  // answers put out (also when a fault then damaged them)
  uint32_t wakeSequences = 0;
  uint32_t changesOnOtherUnit = 0;           // erases and writes taken after another unit took this one's place
  std::array<uint32_t, kFaultCount> faultsApplied{};

  uint32_t Applied(Fault f) const { return faultsApplied[static_cast<int>(f)]; }
};

class Unit {
 public:
  explicit Unit(const UnitConfig& config = UnitConfig());
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  std::vector<Output> Feed(Link link, const uint8_t* data, size_t count);
  std::vector<Output> Feed(Link link, const std::vector<uint8_t>& bytes) {
    return Feed(link, bytes.data(), bytes.size());
  }
  // Nothing has arrived for a while: a half-received frame will not be
  // completed. Drops its start byte and looks for a frame in what follows.
  std::vector<Output> InputIdle(Link link);
  bool HasPartialInput() const;
  // A new connection: whatever was half received belongs to the old one.
  void ResetInput();

  void SetFaults(const FaultPlan& plan);
  void SetFault(Fault fault, const Trigger& trigger);
  FaultPlan GetFaults() const;
  void SetTiming(const Timing& timing);

  Counters GetCounters() const;
  Mode GetMode() const;
  void SetMode(Mode mode);

  std::vector<uint8_t> FlashImage() const;  // the whole array, from kFlashBase
  std::vector<uint8_t> ReadFlash(uint32_t addr, uint32_t count) const;  // empty when outside
  bool PokeFlash(uint32_t addr, const std::vector<uint8_t>& bytes);     // raw, any region
  uint32_t FlashSize() const;

  // Called with one line per request, answer and fault. It runs under the
  // unit's lock, so it must not call back into the unit.
  void SetTrace(std::function<void(const std::string&)> trace);

 private:
  void TakeByte(Link link, uint8_t byte, std::vector<Output>* out);
  void Drain(Link link, std::vector<Output>* out);
  void OnFrame(Link link, const Request& request, std::vector<Output>* out);
  void Handle(Link link, const Request& request, std::vector<Output>* out);
  void Emit(const Request& request, std::vector<uint8_t> answer, uint32_t busyMs, uint32_t fired,
            std::vector<Output>* out);
  std::vector<uint8_t> Disguise(const Request& request, std::vector<uint8_t> answer, uint32_t fired);
  void PutOut(const std::vector<uint8_t>& answer, uint32_t delayMs, bool onLine, uint32_t fired,
              std::vector<Output>* out);
  void EnterBootloader();
  void Reset();
  // The unit vanished and another took its device name or TCP port.
  void BecomeOtherUnit(Link link, std::vector<Output>* out);
  bool WakeMatched(uint8_t byte);
  bool Fired(uint32_t fired, Fault f) const { return (fired >> static_cast<int>(f)) & 1u; }
  void Applied(Fault f);
  void Trace(const std::string& line) const;

  mutable std::mutex mutex_;
  Bootloader boot_;
  RequestParser parser_;
  Mode mode_;
  FaultPlan plan_;
  FaultDice dice_;
  Counters counters_;
  uint64_t wakeWindow_ = 0;      // the last six bytes seen, for the wake sequence
  bool haveLast_ = false;        // the last executed request and its answer, for the repeat rule
  Request last_;
  std::vector<uint8_t> lastAnswer_;
  std::function<void(const std::string&)> trace_;
  bool otherUnit_ = false;       // another unit answers since kOtherUnit fired
};

}  // namespace sim
