/*
 * Turns the argument list into a ProgramOptions, or into one sentence that says what is wrong with
 * it. A table ties each option name to a function that checks the value and stores it straight
 * into the options being built; the parsing loop only looks names up, fetches values and calls
 * that function. Rules that involve several options are checked once the whole list has been read,
 * so the order of the arguments does not matter to them. The caller's structure is written last,
 * and only on success. The help text is a separate literal that has to be kept in step with the
 * table by hand.
 */
#include "sim/options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "sim/port_map.h"

namespace sim {

namespace {
// Ten minutes, the upper limit of the options that take milliseconds.
constexpr uint32_t kMaxDelayMs = 600000;

// Decimal, or hexadecimal with 0x.
bool ParseNumber(const std::string& text, uint64_t min, uint64_t max, uint64_t* out) {
  // More than two characters are required, so a bare "0x" counts as decimal and then fails on its
  // x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // strtoull alone would be too lenient: it skips leading spaces, accepts a sign and stops quietly
  // at the first odd character. "-1" would come back as the largest 64-bit number and "12ms" as
  // 12. Letting only digits through rules these out, and a second 0x after the prefix as well.
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
    return false;
  // strtoull sets errno on overflow but does not reset it on success, so an old error would
  // otherwise reject a good number. The check matters most where max is UINT64_MAX, as for --seed:
  // an overflow returns just that value and would pass the range test. The base is given
  // explicitly, so "010" is ten and not octal eight.
  errno = 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno != 0 || value < min || value > max) return false;
  *out = value;
  return true;
}

// Builds the take function of a plain numeric option. The limits have to fit the type T, because
// they are what keeps the cast from cutting the number; a max of 0xFFFFFFFF suits a 32-bit field,
// for example. The field is left alone when the text is refused.
template <typename T>
std::function<bool(const std::string&)> Number(T* field, uint64_t min, uint64_t max) {
  // Copies the pointer and the limits, since the function is called after Number has returned.
  // What field points at must still exist then.
  return [=](const std::string& v) {
    uint64_t n = 0;
    if (!ParseNumber(v, min, max, &n)) return false;
    *field = static_cast<T>(n);
    return true;
  };
}

bool ParseEndpoint(const std::string& text, ProgramOptions* o) {
  const size_t colon = text.rfind(':');
  uint64_t port = 0;
  if (!ParseNumber(colon == std::string::npos ? text : text.substr(colon + 1), 0, 65535, &port)) return false;
  if (colon != std::string::npos) o->host = text.substr(0, colon);
  // Catches ":8899", where the part before the colon is empty. The host has been overwritten by
  // then, which does no harm because ParseOptions drops its working copy on failure.
  if (o->host.empty()) return false;
  o->port = static_cast<uint16_t>(port);
  o->tcp = true;
  return true;
}

// ADDR or ADDR@WHEN; without WHEN every write over ADDR is hit.
bool ParseAddressFault(const std::string& text, Fault fault, uint32_t* addr, ProgramOptions* o) {
  // Without an @ the position is npos, and substr(0, npos) yields the whole text as the address.
  // "0x08004100@3,5%" splits into that address and the trigger "3,5%".
  const size_t at = text.find('@');
  uint64_t value = 0;
  if (!ParseNumber(text.substr(0, at), 0, UINT32_MAX, &value)) return false;
  Trigger trigger = Trigger::Always();
  std::string ignored;
  if (at != std::string::npos && !ParseTrigger(text.substr(at + 1), &trigger, &ignored)) return false;
  *addr = static_cast<uint32_t>(value);
  // Address and trigger are stored together, after both have been accepted. Giving the same option
  // again replaces the earlier address and trigger, so one fault watches one address.
  o->unit.faults[fault] = trigger;
  return true;
}

// One row of the table. For options with a value, the value string is the placeholder shown when
// the value is missing; whether it is null decides if the next argument is consumed.
struct Option {
  const char* name;
  const char* value;  // nullptr: a flag
  // Stores the value and returns true, or returns false for a bad one. Flags are called with an
  // empty string, which they ignore.
  std::function<bool(const std::string&)> take;
};

// The rows hold pointers into *o, so the structure must stay where it is and outlive the table.
// Filling a copy, or moving the options before the last take call, would send values to the wrong
// place.
std::vector<Option> OptionTable(ProgramOptions* o) {
  // A reference to the plan inside *o, not a copy, so that the field addresses taken below are
  // those of the real options.
  FaultPlan& f = o->unit.faults;
  auto when = [o](Fault fault) {
    // Captures by value: the function is called after both this lambda and OptionTable have
    // returned, when a reference to the parameter fault would dangle.
    return [o, fault](const std::string& v) {
      // The message of ParseTrigger is dropped, as ParseOptions words its own from the option name
      // and the value.
      std::string ignored;
      return ParseTrigger(v, &o->unit.faults[fault], &ignored);
    };
  };
  // Flags return the result of their assignment, which is the true just stored. --bootloader needs
  // the comma operator because its assignment yields a Mode instead. --flash-out stores the name
  // and then refuses an empty one, which main would take as no file wanted. Short forms are rows
  // of their own. A new option needs a row here and its lines in UsageText.
  return {
      {"--help", nullptr, [o](const std::string&) { return o->help = true; }},
      {"-h", nullptr, [o](const std::string&) { return o->help = true; }},
      {"--version", nullptr, [o](const std::string&) { return o->version = true; }},
      {"--tcp", "[HOST:]PORT", [o](const std::string& v) { return ParseEndpoint(v, o); }},
      {"--pty", nullptr, [o](const std::string&) { return o->pty = true; }},
      {"--link-com", "N", Number(&o->linkCom, 1, kMaxComNumber)},
      {"--baud", "N", Number(&o->baud, 50, 4000000)},
      {"--flash-out", "FILE", [o](const std::string& v) { return !(o->flashOut = v).empty(); }},
      {"--flash-size", "KIB",
       [o](const std::string& v) {
         uint64_t kib = 0;
         // The limit is applied in KiB before the multiplication, so the product stays within
         // kMaxFlashSize. ValidFlashSize then judges the size in bytes: 512 is checked and stored
         // as 524288.
         if (!ParseNumber(v, 1, kMaxFlashSize / 1024, &kib) || !Flash::ValidFlashSize(kib * 1024)) return false;
         o->unit.flashSize = static_cast<uint32_t>(kib * 1024);
         return true;
       }},
      {"--bootloader", nullptr, [o](const std::string&) { return (o->unit.startMode = Mode::kBootloader), true; }},
      {"--old-image", "BYTES", Number(&o->oldImageBytes, 1, kMaxFlashSize)},
      {"--erase-ms", "MS", Number(&o->unit.timing.eraseMsPerPage, 0, kMaxDelayMs)},
      {"--write-ms", "MS", Number(&o->unit.timing.writeMs, 0, kMaxDelayMs)},
      {"--seed", "N", Number(&o->unit.seed, 0, UINT64_MAX)},
      {"--drop-request", "WHEN", when(Fault::kDropRequest)},
      {"--drop-answer", "WHEN", when(Fault::kDropAnswer)},
      {"--corrupt-answer", "WHEN", when(Fault::kCorruptAnswer)},
      {"--garbage-before", "WHEN", when(Fault::kGarbageBefore)},
      {"--garbage-bytes", "N", Number(&f.garbageBytes, 1, 64)},
      {"--split-answer", "WHEN", when(Fault::kSplitAnswer)},
      {"--split-gap-ms", "MS", Number(&f.splitGapMs, 0, kMaxDelayMs)},
      {"--late-answer", "WHEN", when(Fault::kLateAnswer)},
      {"--late-ms", "MS", Number(&f.lateMs, 0, kMaxDelayMs)},
      {"--line-delay", "WHEN", when(Fault::kLineDelay)},
      {"--line-delay-ms", "MS", Number(&f.lineDelayMs, 0, kMaxDelayMs)},
      {"--close-after", "WHEN", when(Fault::kCloseLink)},
      {"--reset-after", "WHEN", when(Fault::kResetToApp)},
      {"--fail-write", "ADDR[@WHEN]",
       [o](const std::string& v) { return ParseAddressFault(v, Fault::kFailWrite, &o->unit.faults.failWriteAddr, o); }},
      {"--bad-store", "ADDR[@WHEN]",
       [o](const std::string& v) { return ParseAddressFault(v, Fault::kBadStore, &o->unit.faults.badStoreAddr, o); }},
      {"--fail-erase", "WHEN", when(Fault::kFailErase)},
      {"--lose-store", "ADDR[@WHEN]",
       [o](const std::string& v) { return ParseAddressFault(v, Fault::kLoseStore, &o->unit.faults.loseStoreAddr, o); }},
      {"--double-answer", "WHEN", when(Fault::kDoubleAnswer)},
      {"--double-gap-ms", "MS", Number(&f.doubleGapMs, 0, kMaxDelayMs)},
      {"--deaf-busy", "WHEN", when(Fault::kDeafWhileBusy)},
      {"--read-elsewhere", "WHEN", when(Fault::kReadElsewhere)},
      {"--read-shift", "BYTES", Number(&f.readShift, 1, kMaxFlashSize)},
      {"--stale-read", "WHEN", when(Fault::kStaleRead)},
      {"--stale-from", "ADDR", Number(&f.staleFromAddr, 0, 0xFFFFFFFF)},
      {"--fake-answer", "WHEN", when(Fault::kFakeAnswer)},
      {"--record-elsewhere", "ADDR[@WHEN]",
       [o](const std::string& v) {
         // Unlike in the other address faults, ADDR is the place where the record ends up, not the
         // place whose writes are hit.
         return ParseAddressFault(v, Fault::kWriteElsewhere, &o->unit.faults.elsewhereAddr, o);
       }},
      {"--other-unit", "WHEN", when(Fault::kOtherUnit)},
      {"--other-image", "BYTES", Number(&f.otherImageBytes, 1, kMaxFlashSize)},
      {"--no-read", "WHEN", when(Fault::kNoRead)},
      {"--read-status", "WHEN", when(Fault::kReadWithStatus)},
      {"--record-own-page", nullptr, [o](const std::string&) { return o->unit.faults.recordOwnPage = true; }},
      {"--stray-byte", "WHEN", when(Fault::kStrayByte)},
      {"--stray-value", "BYTE",
       [&f](const std::string& v) {
         uint64_t n = 0;
         // 0xAA is the first byte of an answer, as in AA 02 73 00 73, so it would look like the
         // start of a frame and not like noise. The test is on the number, so 170 is refused too.
         if (!ParseNumber(v, 0, 0xFF, &n) || n == 0xAA) return false;
         f.strayValue = static_cast<uint8_t>(n);
         return true;
       }},
      {"--stray-where", "before|after|both",
       [&f](const std::string& v) {
         // The words must match exactly, in lower case; anything else leaves the earlier setting
         // and is reported as a bad value.
         if (v == "before") f.strayWhere = StrayWhere::kBefore;
         else if (v == "after") f.strayWhere = StrayWhere::kAfter;
         else if (v == "both") f.strayWhere = StrayWhere::kBoth;
         else return false;
         return true;
       }},
      {"--read-to-write", "WHEN", when(Fault::kReadToWrite)},
      {"--read-to-write-xor", "MASK", Number(&f.readToWriteXor, 0, UINT32_MAX)},
      {"--app-chatter", "WHEN", when(Fault::kAppChatter)},
      {"--late-session", "MS", Number(&o->lateSessionMs, 1, kMaxDelayMs)},
      {"--replug-after", "FRAME", Number(&o->replugAfter, 1, UINT32_MAX)},
      {"--replug-ms", "MS", Number(&o->replugMs, 0, kMaxDelayMs)},
      {"--garble-baud", "N", Number(&f.garbleBaud, 50, 4000000)},
      {"--verbose", nullptr, [o](const std::string&) { return o->verbose = true; }},
      {"-v", nullptr, [o](const std::string&) { return o->verbose = true; }},
  };
}

bool CheckCombination(const ProgramOptions& o, std::string* error) {
  // Help and version open no link, so they are accepted without one and whatever else was combined
  // with them.
  if (o.help || o.version) return true;
  // Zero stands for "not given" in these fields. That works because the table's lower limits for
  // them are 1 or more, and a limit lowered to 0 would let an option slip past its check. The
  // first rule broken is the one reported. For the old image, the 16 KiB below kAppStart are taken
  // off the flash: with the default 512 KiB, 524288 - 16384 leaves at most 507904 bytes.
  if (!o.tcp && !o.pty) {
    *error = "give --tcp [HOST:]PORT, --pty or both";
  } else if (!o.pty && (o.linkCom != 0 || o.baud != 0)) {
    *error = "--link-com and --baud go with --pty";
  } else if (o.lateSessionMs != 0 && !o.tcp) {
    *error = "--late-session goes with --tcp";
  } else if (o.replugAfter != 0 && !o.pty) {
    *error = "--replug-after goes with --pty";
  } else if (o.oldImageBytes > o.unit.flashSize - (kAppStart - kFlashBase)) {
    *error = "--old-image " + std::to_string(o.oldImageBytes) + " does not fit behind 0x08004000 in the flash";
  } else {
    return true;
  }
  return false;
}
}  // namespace

// The arguments come without the program name. On failure *out keeps what it held and *error is
// set; on success *error is not touched.
bool ParseOptions(const std::vector<std::string>& args, ProgramOptions* out, std::string* error) {
  // A working copy, declared ahead of the table that points into it.
  ProgramOptions o;
  const std::vector<Option> table = OptionTable(&o);
  for (size_t i = 0; i < args.size(); ++i) {
    const Option* option = nullptr;
    // Names are compared whole, so neither "--baud=9600" nor joined short flags such as "-vh" are
    // found. The names in the table differ, so running on after a match changes nothing.
    for (const Option& candidate : table) {
      if (args[i] == candidate.name) option = &candidate;
    }
    if (option == nullptr) {
      *error = "unknown option '" + args[i] + "'";
      return false;
    }
    std::string value;
    if (option->value != nullptr) {
      // Only the end of the list counts as a missing value. The next argument is taken whatever it
      // looks like: "--flash-out --pty" names a file "--pty" and opens no terminal.
      if (i + 1 >= args.size()) {
        *error = std::string(option->name) + " needs a value: " + option->value;
        return false;
      }
      // Moves the index onto the value, so that the loop's own step goes past it and does not read
      // it as an option.
      value = args[++i];
    }
    // Runs at once, in the order given, so a repeated option ends with its last value. --help does
    // not end the loop either: a wrong argument after it is still an error.
    if (!option->take(value)) {
      *error = "bad value '" + value + "' for " + option->name + "; see --help";
      return false;
    }
  }
  // Waits until here because a partner option may come later, as in "--baud 9600 --pty".
  if (!CheckCombination(o, error)) return false;
  // The fault plan needs the line's rate for the garbled answers. Without --baud its own default
  // stays in place. Copying after the loop makes the order of --baud and --garble-baud irrelevant.
  if (o.baud != 0) o.unit.faults.lineBaud = o.baud;
  *out = std::move(o);
  return true;
}

// Returns a literal that lives as long as the program, so the caller frees nothing. It ends with a
// line break because main prints it with fputs, which adds none.
const char* UsageText() {
  // Printed exactly as it stands, spaces and line breaks included. A closing parenthesis directly
  // followed by a double quote would end the literal early. Defaults and limits are typed in as
  // plain text, so changing a constant or a field's default means changing it here too.
  return R"(Usage: lorvane-sim --tcp [HOST:]PORT | --pty [--link-com N] [--baud N]  [options]

A simulated unit: a bootloader stand-in that takes the tool's frames over TCP
or a pseudo-terminal, keeps a flash array and can misbehave on purpose.

Links (one or both):
  --tcp [HOST:]PORT   listen for one connection at a time (HOST: an IPv4
                      address, 127.0.0.1 unless given; PORT 0 picks a free
                      port). Prints "listening on HOST:PORT".
  --pty               create a pseudo-terminal and print its device path on
                      the first line of output
  --link-com N        with --pty: point comN (1-50) of the port map at it and
                      remove that link at exit. The port map is the folder
                      $LORVANE_PORTS, default ~/.config/lorvane/ports.
  --baud N            with --pty: pace every byte in both directions at N baud
                      (10 bits a byte). Default: no pacing.

Unit:
  --flash-size KIB    flash size in KiB from 0x08000000 (default 512; more
                      than 16, at most 16384). Pages of 1024 bytes, erased
                      state 0xFF; below 0x08004000 only the 8-byte
                      information record at 0x08003000 may be written.
  --bootloader        start in the bootloader (default: in the application,
                      which waits for the wake bytes FF FF 03 F0 F3 FF, or on
                      TCP for frame 0x30)
  --old-image BYTES   start as a unit in service: an old image of BYTES bytes
                      at 0x08004000 and its information record
  --erase-ms MS       processing time per erased page (default 0)
  --write-ms MS       processing time per write command (default 0)
  --flash-out FILE    at exit (also on SIGINT or SIGTERM) write the whole flash
                      to FILE and print the information record it holds
  -v, --verbose       print every frame, answer and fault to standard error
  -h, --help          show this text
  --version           print the program's name and version

Faults. WHEN is a comma-separated list of frame numbers (frames taken by the
bootloader, counted from 1) and/or a probability per frame such as 5%:
  --drop-request WHEN    the request is lost: not executed, not answered
  --drop-answer WHEN     executed, but the answer is lost
  --corrupt-answer WHEN  one byte after the length byte is altered
  --garbage-before WHEN  stray bytes (never 0xAA) before the answer
  --garbage-bytes N        how many (default 4)
  --split-answer WHEN    the answer is sent in two pieces with a gap
  --split-gap-ms MS        the gap (default 30)
  --late-answer WHEN     the answer is sent after a delay
  --late-ms MS             the delay (default 1500, beyond the tool's limits); the unit
                           takes nothing meanwhile (a busy unit)
  --line-delay WHEN      the answer leaves late, in order, while the unit goes on
                         taking requests (a slow line)
  --line-delay-ms MS       that delay (default 120)
  --close-after WHEN     TCP: close the connection after answering
  --reset-after WHEN     restart into the application after answering
  --fail-write ADDR[@WHEN]  writes over ADDR are refused with status 3
                            (every time unless WHEN is given)
  --bad-store ADDR[@WHEN]   writes over ADDR are acknowledged, but the byte
                            at ADDR is stored with its lowest bit flipped
  --fail-erase WHEN       an erase is refused with status 3 and erases nothing
  --lose-store ADDR[@WHEN]  writes over ADDR are acknowledged with status 0,
                            but nothing of them is stored. Both also hit the
                            information record (ADDR 0x08003000 to 0x08003007)
  --double-answer WHEN   the answer goes out twice, the copy after a gap on the
                         line while the unit goes on taking requests (a
                         converter that repeats, an RS-485 echo)
  --double-gap-ms MS       the gap (default 1)
  --deaf-busy WHEN       bytes that arrive while the unit is busy with the frame
                         (--erase-ms, --write-ms, the delay of --late-answer)
                         are lost, as on a bootloader without a receive buffer
  --read-elsewhere WHEN  a read is answered with as many bytes, but from its
                         address + the shift, going on at the flash's start
                         past its end
  --read-shift BYTES       the shift (default 64)
  --stale-read WHEN      a read is answered with the bytes of the last read
                         that looked at the flash, cut or padded with FF to the
                         count asked (the first read of the unit is answered
                         rightly)
  --stale-from ADDR        only reads at or past ADDR are answered so
                           (default 0: every read)
  --fake-answer WHEN     ahead of the answer go 55 AA 00 and a whole answer
                         to the same request with a good check byte: status 0
                         for an erase or write, as many 00 bytes as a read
                         asks for, no payload for the others
  --record-elsewhere ADDR[@WHEN]  a write of the information record is
                         stored at ADDR instead (only clearing bits, as NOR
                         flash does) and answered as done: two flipped bits in
                         its address and check byte that keep the check right
  --other-unit WHEN      the frame gets no answer: the unit is gone and another
                         one takes its device or TCP port (on TCP the
                         connection closes), running its own application
                         with its own record
  --other-image BYTES      the other unit's application (default 2048)
  --no-read WHEN         a read gets no answer (a bootloader without the read
                         command)
  --read-status WHEN     a read's answer carries a status byte 00 ahead of
                         the data
  --record-own-page      the information record has a page of its own: erases
                         of the image leave it alone, an erase of the page at
                         0x08003000 erases it, and every write of the record
                         clears it first
  --stray-byte WHEN      one noise byte around the answer (an RS-485
                         turnaround glitch)
  --stray-value BYTE       its value (default 0x00; never 0xAA)
  --stray-where W          before (default), after or both
  --read-to-write WHEN   a read arrives as a 1-byte write (0x33) of its count
                         byte at its address ^ MASK, the check byte still
                         right; answered as that write (AA 02 73 00 73)
  --read-to-write-xor MASK the address bits flipped (default 0x400)
  --app-chatter WHEN     when the exit is taken, the application's first
                         bytes follow its answer at once (same TCP segment)
  --late-session MS      TCP: a converter with a single session that it frees
                         only MS after a close; until then, and while a
                         session runs, connects are refused
  --replug-after FRAME   pty: the adapter is pulled once the unit has taken
                         frame FRAME (its terminal hangs up), and plugged in
                         again: the same unit behind a new terminal, printed
                         as "replugged: PATH" (a --link-com link follows it)
  --replug-ms MS           the time it is away (default 1000)
  --garble-baud N        every answer leaves at N baud and arrives as the
                         line's rate (--baud, else 115200) decodes it: the
                         garbage of a unit set to another baud rate
  --seed N               seed of the probabilities (default 1): the same
                         seed and traffic give the same faults

Answers: erase and write carry one status byte: 0 done, 1 a target byte was
not erased, 2 protected or outside the flash, 3 flash failure. A request
repeated with the same sequence bit and bytes is answered again, not run
again. A wrong check byte, an unknown code or a bad length gets no answer.
Each accepted erase also erases the information record (unless
--record-own-page), so that the new record can be written. A read outside
the flash answers with no data.
)";
}

}  // namespace sim
