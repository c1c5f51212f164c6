/*
 * Turns host bytes into timed pieces of output. TakeByte looks for the wake sequence and fills the
 * parser, Drain pulls frames out, and Handle executes a frame or repeats the last answer; Emit,
 * Disguise and PutOut then shape that answer with the faults rolled for the frame. Nothing here
 * sleeps or sends: pauses are only recorded in the Output list, in sending order. The private
 * methods expect mutex_ to be held, and calling a public one from them would lock it twice.
 */
#include "sim/unit.h"

#include <cstdio>

#include "sim/fake_answer.h"
#include "sim/wrong_baud.h"

namespace sim {

namespace {
constexpr uint64_t kWakeSequence = 0xFFFF03F0F3FFull;  // FF FF 03 F0 F3 FF, oldest byte highest
// Keeps the low 48 bits, so a byte older than the last six falls out of the window.
constexpr uint64_t kWakeMask = 0xFFFFFFFFFFFFull;

// Each byte becomes two digits and a space, four chars with the terminator; the last space is
// removed, so 0x30, 0x0A gives "30 0A".
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char piece[4];
  for (uint8_t b : bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", b);
    text += piece;
  }
  if (!text.empty()) text.pop_back();
  return text;
}
}  // namespace

Unit::Unit(const UnitConfig& config)
    : boot_(config.flashSize), mode_(config.startMode), plan_(config.faults), dice_(config.seed) {
  boot_.timing = config.timing;
}

// Bytes go in one at a time because a mode change clears the parser: bytes pushed ahead of their
// turn would be lost with it.
std::vector<Output> Unit::Feed(Link link, const uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Output> out;
  for (size_t i = 0; i < count; ++i) TakeByte(link, data[i], &out);
  return out;
}

std::vector<Output> Unit::InputIdle(Link link) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Output> out;
  // Everything still held arrived before the pause, so none of it is the
  // start of a frame still on its way.
  while (parser_.HasPending()) {
    std::vector<uint8_t> stray;
    parser_.DropStart(&stray);
    Drain(link, &out);
  }
  return out;
}

bool Unit::HasPartialInput() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parser_.HasPending();
}

// The mode and the last answer are kept, so a host that reconnects and resends its last request
// does not cause a second erase or write.
void Unit::ResetInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  parser_.Clear();
  wakeWindow_ = 0;
}

// The window slides by one byte, so extra bytes in front do no harm: FF FF FF 03 F0 F3 FF matches
// on its last byte.
bool Unit::WakeMatched(uint8_t byte) {
  wakeWindow_ = ((wakeWindow_ << 8) | byte) & kWakeMask;
  return wakeWindow_ == kWakeSequence;
}

// The byte that completes the wake sequence is not pushed, and EnterBootloader clears those before
// it, so the bootloader starts with an empty parser.
void Unit::TakeByte(Link link, uint8_t byte, std::vector<Output>* out) {
  // The application watches the raw stream for the wake bytes; the
  // bootloader only frames, and counts wake bytes it finds between frames.
  if (mode_ == Mode::kApplication && WakeMatched(byte)) {
    ++counters_.wakeSequences;
    Trace("wake sequence: bootloader starts");
    EnterBootloader();
    return;
  }
  parser_.Push(byte);
  Drain(link, out);
}

// Runs until the parser has nothing complete left. The mode is read afresh on each pass, since
// OnFrame may have changed it.
void Unit::Drain(Link link, std::vector<Output>* out) {
  Request request;
  std::vector<uint8_t> stray;
  while (true) {
    stray.clear();
    const RequestParser::Event event = parser_.Next(&request, &stray);
    // Under -v every byte that is no frame is shown: a host must send
    // frames and wake bytes only, never text of its own.
    if (trace_ && !stray.empty()) Trace("bytes outside any frame: " + Hex(stray));
    // In application mode TakeByte has already put these bytes in the window; adding them again
    // would spoil a sequence under way.
    if (mode_ == Mode::kBootloader) {
      for (uint8_t b : stray) {
        if (WakeMatched(b)) ++counters_.wakeSequences;
      }
    }
    if (event == RequestParser::Event::kNone) return;
    if (event != RequestParser::Event::kFrame) {
      ++counters_.framesRejected;
      Trace(event == RequestParser::Event::kBadCheck ? "wrong check byte: no answer" : "bad length byte: no answer");
      continue;
    }
    // A frame breaks a wake sequence: FF FF 03 before it and F0 F3 FF after it must not count as
    // one.
    if (mode_ == Mode::kBootloader) wakeWindow_ = 0;
    OnFrame(link, request, out);
  }
}

void Unit::OnFrame(Link link, const Request& request, std::vector<Output>* out) {
  if (mode_ == Mode::kBootloader) {
    Handle(link, request, out);
    return;
  }
  if (link == Link::kTcp && request.Code() == kCmdEnter && request.payload.empty()) {
    Trace("frame 0x30 on TCP: bootloader starts");
    EnterBootloader();
    // The waking frame is also executed, so the host gets its answer without sending it again.
    Handle(link, request, out);
    return;
  }
  ++counters_.framesIgnored;
  Trace("application mode: frame ignored");
}

void Unit::Handle(Link link, const Request& request, std::vector<Output>* out) {
  const uint32_t frame = ++counters_.framesHandled;
  ++counters_.framesByCode[request.Code()];
  // One roll settles the faults for the whole frame; bit n of fired stands for the Fault with
  // value n.
  const uint32_t fired = dice_.Roll(plan_, frame);
  if (trace_) {
    char head[64];
    std::snprintf(head, sizeof head, "frame %u: ", frame);
    std::vector<uint8_t> bytes{request.commandByte};
    bytes.insert(bytes.end(), request.payload.begin(), request.payload.end());
    Trace(head + Hex(bytes));
  }

  bool leave = false;
  // A dropped request is not remembered, yet it uses up a frame number: if frame 5 is dropped, the
  // host's resend is frame 6.
  if (Fired(fired, Fault::kDropRequest)) {
    Applied(Fault::kDropRequest);
  } else if (haveLast_ && request.commandByte == last_.commandByte && request.payload == last_.payload) {
    // The host did not get our answer and sent the same frame again: answer
    // again, but do not erase or write twice.
    ++counters_.repeats;
    Trace("repeat: last answer again");
    // No work is done again, so the busy time is 0; faults rolled for this frame still apply.
    Emit(request, lastAnswer_, 0, fired, out);
  } else {
    Outcome done = boot_.Execute(request, ArmedFaults{plan_, fired});
    for (Fault f : done.applied) Applied(f);
    // last_ stays as it was, so the previous request can still be repeated after a rejected one.
    if (!done.answered) {
      ++counters_.framesRejected;
      Trace("unknown code or bad payload size: no answer");
    } else {
      Trace(done.note);
      haveLast_ = true;
      last_ = request;
      // Stored before Emit applies any fault, so a repeat starts from the undamaged answer.
      lastAnswer_ = EncodeAnswer(request, done.payload);
      leave = done.leave;
      Emit(request, lastAnswer_, done.busyMs, fired, out);
    }
  }

  // Pushed after the answer, so the answer's bytes go out before the connection closes.
  if (Fired(fired, Fault::kCloseLink) && link == Link::kTcp) {
    Applied(Fault::kCloseLink);
    out->push_back(Output{0, {}, true});
  }
  // Comes last because Reset forgets the last answer; what is already in out still goes to the
  // host.
  if (Fired(fired, Fault::kResetToApp)) {
    Applied(Fault::kResetToApp);
    Reset();
  } else if (leave) {
    Reset();
  }
}

void Unit::Emit(const Request& request, std::vector<uint8_t> answer, uint32_t busyMs, uint32_t fired,
                std::vector<Output>* out) {
  const bool deaf = Fired(fired, Fault::kDeafWhileBusy);
  if (Fired(fired, Fault::kDropAnswer)) {
    Applied(Fault::kDropAnswer);
    if (busyMs > 0 && deaf) Applied(Fault::kDeafWhileBusy);
    // A lost answer does not shorten the work: the busy pause goes out with no bytes.
    if (busyMs > 0) out->push_back(Output{busyMs, {}, false, false, deaf});
    return;
  }
  ++counters_.answersSent;
  uint32_t busy = busyMs;
  if (Fired(fired, Fault::kLateAnswer)) {
    Applied(Fault::kLateAnswer);
    busy += plan_.lateMs;
  }
  const bool onLine = Fired(fired, Fault::kLineDelay);
  const uint32_t lineMs = onLine ? plan_.lineDelayMs : 0;
  if (onLine) Applied(Fault::kLineDelay);
  // Disguise comes before the baud garbling, so garbage and fake bytes are garbled along with the
  // answer.
  answer = Disguise(request, std::move(answer), fired);
  Trace("answer " + Hex(answer));
  if (plan_.garbleBaud != 0) {
    answer = ReadAtRate(answer, plan_.garbleBaud, plan_.lineBaud);
    Trace("at the wrong baud rate it arrives as " + Hex(answer));
  }
  uint32_t delay = busy + lineMs;
  if (deaf && busy > 0) {
    // The busy pause alone holds the unit and is deaf; a line's delay, if
    // any, still runs from now, so it overlaps the pause as before.
    Applied(Fault::kDeafWhileBusy);
    out->push_back(Output{busy, {}, false, false, true});
    // Without a line delay the deaf pause has already used up the wait, and keeping it would count
    // it twice.
    if (!onLine) delay = 0;
  }
  PutOut(answer, delay, onLine, fired, out);
  if (Fired(fired, Fault::kDoubleAnswer)) {
    Applied(Fault::kDoubleAnswer);
    // A line delay runs from now: the copy's counts everything ahead of it.
    const uint32_t split = Fired(fired, Fault::kSplitAnswer) ? plan_.splitGapMs : 0;
    // With busy 40, a double gap of 10 and no line delay or split, the copy is due 50 ms from now.
    // It carries the same damage as the first answer but is sent whole.
    out->push_back(Output{busy + lineMs + split + plan_.doubleGapMs, answer, false, true});
  }
}

// Corruption comes first, while index 0 is still the answer's own start byte. Each later step
// inserts at the front, so the host sees the fake answer, then garbage, then the real answer.
std::vector<uint8_t> Unit::Disguise(const Request& request, std::vector<uint8_t> answer, uint32_t fired) {
  if (Fired(fired, Fault::kCorruptAnswer)) {
    // Never the start or length byte: the host must see a whole frame with a wrong check.
    Applied(Fault::kCorruptAnswer);
    const size_t at = 2 + dice_.Below(static_cast<uint32_t>(answer.size() - 2));
    // The added 1 keeps the XOR mask from being zero, which would leave the byte unchanged.
    answer[at] ^= static_cast<uint8_t>(1 + dice_.Below(255));
  }
  if (Fired(fired, Fault::kGarbageBefore) && plan_.garbageBytes > 0) {
    Applied(Fault::kGarbageBefore);
    std::vector<uint8_t> garbage(plan_.garbageBytes);
    for (uint8_t& b : garbage) b = dice_.NonStartByte();
    answer.insert(answer.begin(), garbage.begin(), garbage.end());
  }
  if (Fired(fired, Fault::kFakeAnswer)) {
    Applied(Fault::kFakeAnswer);
    const std::vector<uint8_t> fake = FakeAnswerBytes(request);
    answer.insert(answer.begin(), fake.begin(), fake.end());
  }
  return answer;
}

void Unit::PutOut(const std::vector<uint8_t>& answer, uint32_t delayMs, bool onLine, uint32_t fired,
                  std::vector<Output>* out) {
  // (An answer garbled by a wrong baud rate may have shrunk to one byte.)
  if (Fired(fired, Fault::kSplitAnswer) && answer.size() >= 2) {
    Applied(Fault::kSplitAnswer);
    // Both pieces get at least one byte: an answer of 5 is cut after 1 to 4 bytes.
    const size_t cut = 1 + dice_.Below(static_cast<uint32_t>(answer.size() - 1));
    out->push_back(Output{delayMs, std::vector<uint8_t>(answer.begin(), answer.begin() + cut), false, onLine});
    out->push_back(Output{plan_.splitGapMs, std::vector<uint8_t>(answer.begin() + cut, answer.end()), false, onLine});
    return;
  }
  out->push_back(Output{delayMs, answer, false, onLine});
}

// Forgetting the last request matters here: the same frame sent to a freshly started bootloader
// must be executed, not answered from memory.
void Unit::EnterBootloader() {
  mode_ = Mode::kBootloader;
  parser_.Clear();
  haveLast_ = false;
  wakeWindow_ = 0;
}

// Flash contents, counters and the fault plan survive, so frame numbers keep counting across a
// reset.
void Unit::Reset() {
  mode_ = Mode::kApplication;
  parser_.Clear();
  haveLast_ = false;
  wakeWindow_ = 0;
  Trace("application mode");
}

// Called where a fault takes effect, not when it is rolled: kCloseLink fired on the serial link is
// not counted.
void Unit::Applied(Fault f) {
  ++counters_.faultsApplied[static_cast<int>(f)];
  Trace(std::string("fault: ") + FaultName(f));
}

void Unit::Trace(const std::string& line) const {
  if (trace_) trace_(line);
}

// Feed holds the lock for its whole buffer, so a new plan takes effect between two Feed calls. The
// dice and frame count carry on.
void Unit::SetFaults(const FaultPlan& plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  plan_ = plan;
}

void Unit::SetFault(Fault fault, const Trigger& trigger) {
  std::lock_guard<std::mutex> lock(mutex_);
  plan_[fault] = trigger;
}

FaultPlan Unit::GetFaults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return plan_;
}

void Unit::SetTiming(const Timing& timing) {
  std::lock_guard<std::mutex> lock(mutex_);
  boot_.timing = timing;
}

// Returns a copy made under the lock, so the numbers belong together even while a transport thread
// is feeding the unit.
Counters Unit::GetCounters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counters_;
}

Mode Unit::GetMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mode_;
}

// Setting the mode the unit is already in still clears partial input and the last answer.
void Unit::SetMode(Mode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (mode == Mode::kBootloader) {
    EnterBootloader();
  } else {
    Reset();
  }
}

std::vector<uint8_t> Unit::FlashImage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boot_.GetFlash().Bytes();
}

std::vector<uint8_t> Unit::ReadFlash(uint32_t addr, uint32_t count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> bytes(count);
  if (!boot_.GetFlash().Read(addr, count, bytes.data())) bytes.clear();
  return bytes;
}

// Bypasses Execute, so it counts no frame and triggers no fault.
bool Unit::PokeFlash(uint32_t addr, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  return boot_.GetFlash().Poke(addr, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

uint32_t Unit::FlashSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boot_.GetFlash().Size();
}

// An empty function turns tracing off.
void Unit::SetTrace(std::function<void(const std::string&)> trace) {
  std::lock_guard<std::mutex> lock(mutex_);
  trace_ = std::move(trace);
}

}  // namespace sim
