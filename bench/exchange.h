// One download as the wire sees it, built here without the tool's codec so
// that the benchmark's reference and wire figures do not share its faults:
// the request frames in order, and what they cost on a line.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bootloader.h"

namespace measure {

constexpr uint32_t kImageStart = 0x08004000;
constexpr uint32_t kInfoRecord = 0x08003000;
constexpr uint32_t kPieceBytes = 64;
constexpr uint32_t kPageBytes = 1024;
// The page count travels in one byte: from 255 pages on it cannot be said.
constexpr uint32_t kLargestImage = 255 * kPageBytes - 1;

// AA, payload + 1, command byte, payload, XOR over command byte and payload.
std::vector<uint8_t> RequestFrame(uint8_t commandByte, const std::vector<uint8_t>& payload);

// The wake bytes, then enter, erase, the pieces (64 bytes, the last padded
// with zeros to whole words), the information record and leave, with the
// sequence bit alternating from 0x00. Nothing is repeated.
std::vector<std::vector<uint8_t>> DownloadRequests(const std::vector<uint8_t>& image);

struct WireCost {
  uint64_t bytesToUnit = 0;
  uint64_t bytesFromUnit = 0;
  uint64_t processingMs = 0;  // the unit busy erasing and writing
  uint32_t frames = 0;        // request frames, the wake bytes not counted
  bool complete = false;      // every frame got exactly one answer

  // The shortest time the download can take at this baud rate: every byte
  // crosses the line once at 10 bits, one direction at a time.
  double Seconds(uint32_t baud) const {
    return static_cast<double>(bytesToUnit + bytesFromUnit) * 10.0 / baud + processingMs / 1000.0;
  }
};

// Plays the requests of a clean download into a simulated unit with the
// given processing times and counts what crosses the line.
WireCost MinimalExchange(const std::vector<uint8_t>& image, const sim::Timing& timing);

// An image whose bytes differ from piece to piece, from a seed, opening like
// firmware (sim::StampVectorTable) when it has 8 bytes or more.
std::vector<uint8_t> MakeImage(uint32_t size, uint64_t seed);

}  // namespace measure
