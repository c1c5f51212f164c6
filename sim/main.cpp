// lorvane-sim: runs the simulated unit on TCP and/or a pseudo-terminal until
// SIGINT or SIGTERM, then saves the flash if asked.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/std_streams.h"
#include "sim/options.h"
#include "sim/port_map.h"
#include "sim/pty_server.h"
#include "sim/replug.h"
#include "sim/stop_request.h"
#include "sim/tcp_server.h"
#include "sim/unit.h"
#include "util/version.h"

namespace {
using sim::ProgramOptions;

// Hands back the exit status so that main can report and leave in one statement. Status 1 marks a
// failure to open, link or save something; 2 is for bad options and lost standard streams.
int Fail(const std::string& message) {
  std::fprintf(stderr, "lorvane-sim: %s\n", message.c_str());
  return 1;
}

void StoreLE32(uint32_t value, std::vector<uint8_t>* out) {
  // Lowest byte first whatever the host's byte order: 0x08004000 goes out as 00 40 00 08.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A unit in service: last year's image and the record that points at it.
void LoadOldImage(sim::Unit& unit, uint32_t bytes) {
  std::vector<uint8_t> image(bytes);
  // Keeps the low byte only: 5, 18, 31 and so on, with 252 at i = 19 followed by 9. As 13 is odd,
  // the pattern repeats only after 256 bytes, so data taken from a slightly wrong address looks
  // different.
  for (uint32_t i = 0; i < bytes; ++i) image[i] = static_cast<uint8_t>(i * 13 + 5);
  unit.PokeFlash(sim::kAppStart, image);
  std::vector<uint8_t> record;
  // Start address, then length: the order in which PrintInfoRecord reads them back.
  StoreLE32(sim::kAppStart, &record);
  StoreLE32(bytes, &record);
  unit.PokeFlash(sim::kInfoAddr, record);
}

void PrintInfoRecord(const sim::Unit& unit) {
  const std::vector<uint8_t> r = unit.ReadFlash(sim::kInfoAddr, sim::kInfoSize);
  bool erased = true;
  for (uint8_t b : r) erased = erased && b == sim::kErasedByte;
  if (erased) {
    std::printf("information record at 0x%08X: erased\n", sim::kInfoAddr);
  } else {
    std::printf("information record at 0x%08X: image at 0x%08X, %u bytes\n", sim::kInfoAddr, sim::LoadLE32(r.data()),
                sim::LoadLE32(r.data() + 4));
  }
}

bool SaveFlash(const sim::Unit& unit, std::FILE* file, const std::string& name, std::string* error) {
  const std::vector<uint8_t> flash = unit.FlashImage();
  const bool written = std::fwrite(flash.data(), 1, flash.size(), file) == flash.size();
  // The close is checked too, because buffered bytes may reach the disk only then. It runs even
  // after a short write, so the caller must not touch the file again in either case.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) *error = "cannot write the flash to " + name + ": " + std::strerror(errno);
  return written && closed;
}

void Trace(const std::string& line) {
  // Set on the first call, so times count from the first traced line and not from program start.
  static const auto start = std::chrono::steady_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::fprintf(stderr, "%8lld ms  %s\n", static_cast<long long>(ms.count()), line.c_str());
}
}  // namespace

int main(int argc, char** argv) {
  // Before anything opens: a closed descriptor would take the pty or socket.
  if (!platform::KeepStandardStreams()) return 2;
  ProgramOptions options;
  std::string error;
  if (!sim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    std::fprintf(stderr, "lorvane-sim: %s\nTry 'lorvane-sim --help'.\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(sim::UsageText(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts("lorvane-sim " LORVANE_VERSION);
    return 0;
  }

  sim::CatchStopRequests();

  std::FILE* flashOut = nullptr;
  if (!options.flashOut.empty()) {
    // Opened now: an unwritable path should fail at start, not after a download.
    flashOut = std::fopen(options.flashOut.c_str(), "wb");
    // On success an existing file has already been emptied here, long before SaveFlash fills it.
    if (flashOut == nullptr) return Fail("cannot write " + options.flashOut + ": " + std::strerror(errno));
  }

  // Both servers and the replug work on this one unit, so its flash is shared between the links.
  // It is declared ahead of them and therefore outlives them.
  sim::Unit unit(options.unit);
  if (options.oldImageBytes > 0) LoadOldImage(unit, options.oldImageBytes);
  if (options.verbose) unit.SetTrace(Trace);

  sim::PtyServer pty(unit);
  std::string comLink;
  if (options.pty) {
    if (!pty.Start(options.baud, &error)) return Fail(error);
    std::printf("%s\n", pty.DevicePath().c_str());
    // On a pipe stdout is buffered, and a program waiting for the path would not see it without
    // the flush.
    std::fflush(stdout);
    if (options.linkCom != 0) {
      if (!sim::LinkCom(options.linkCom, pty.DevicePath(), &comLink, &error)) return Fail(error);
      std::printf("com%d -> %s (%s)\n", options.linkCom, pty.DevicePath().c_str(), comLink.c_str());
    }
  }
  sim::Replug replug(unit);
  std::string replugged;  // the new terminal, once plugged in again
  if (options.replugAfter != 0) {
    replug.Start(&pty, options.replugAfter, options.replugMs, options.baud, [&](const std::string& path) {
      if (path.empty()) {
        std::fprintf(stderr, "lorvane-sim: the new terminal did not open\n");
        return;
      }
      replugged = path;
      std::string linkError;
      if (!comLink.empty() && !sim::LinkCom(options.linkCom, path, &comLink, &linkError)) {
        std::fprintf(stderr, "lorvane-sim: %s\n", linkError.c_str());
      }
      std::printf("replugged: %s\n", path.c_str());
      std::fflush(stdout);
    });
  }
  sim::TcpServer tcp(unit);
  tcp.SetLateSession(options.lateSessionMs);
  if (options.tcp) {
    if (!tcp.Start(options.host, options.port, &error)) {
      sim::UnlinkCom(comLink, pty.DevicePath());
      return Fail(error);
    }
    // Asks the server for the port, since with port 0 the option does not tell which one was
    // picked.
    std::printf("listening on %s:%u\n", options.host.c_str(), tcp.Port());
  }
  std::fflush(stdout);

  sim::WaitForStopRequest();

  // The links end before the flash is saved. The replug goes ahead of the pty, to which it holds a
  // pointer.
  tcp.Stop();
  replug.Stop();
  pty.Stop();
  // After a replug the link was pointed at the new terminal, so that path is the one to name.
  sim::UnlinkCom(comLink, replugged.empty() ? pty.DevicePath() : replugged);
  if (flashOut != nullptr) {
    if (!SaveFlash(unit, flashOut, options.flashOut, &error)) return Fail(error);
    std::printf("flash written to %s (%u bytes)\n", options.flashOut.c_str(), unit.FlashSize());
    PrintInfoRecord(unit);
  }
  return 0;
}
