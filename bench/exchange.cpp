/*
 * Builds the request frames of one image download and counts what they cost on the wire.
 * DownloadRequests lays out the whole conversation in advance, framing each command through
 * RequestFrame. MinimalExchange then feeds those requests in order to a fresh simulated unit and
 * adds up bytes, delays and answers, without resending after a missing answer.
 */
#include "bench/exchange.h"

#include <algorithm>
#include <random>

#include "sim/sample_image.h"
#include "sim/unit.h"

namespace measure {

namespace {
constexpr uint8_t kSeqBit = 0x80;

void PutLE32(uint32_t value, std::vector<uint8_t>* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> RequestFrame(uint8_t commandByte, const std::vector<uint8_t>& payload) {
  // The length must fit one byte, so a payload may hold at most 254 bytes; the largest built here
  // is 68, an address plus a full piece.
  std::vector<uint8_t> frame = {0xAA, static_cast<uint8_t>(payload.size() + 1), commandByte};
  frame.insert(frame.end(), payload.begin(), payload.end());
  uint8_t check = commandByte;
  for (uint8_t b : payload) check ^= b;
  frame.push_back(check);
  return frame;
}

std::vector<std::vector<uint8_t>> DownloadRequests(const std::vector<uint8_t>& image) {
  std::vector<std::vector<uint8_t>> requests = {{0xFF, 0xFF, 0x03, 0xF0, 0xF3, 0xFF}};
  uint8_t seq = 0;
  auto add = [&](uint8_t code, const std::vector<uint8_t>& payload) {
    // The bit flips after each frame, so enter carries 0x00, erase 0x80 and the first write 0x00.
    requests.push_back(RequestFrame(code | seq, payload));
    seq ^= kSeqBit;
  };
  const uint32_t size = static_cast<uint32_t>(image.size());
  add(sim::kCmdEnter, {});
  std::vector<uint8_t> erase;
  PutLE32(kImageStart, &erase);
  // 1023 bytes give 1 page, but 1024 give 2: an exact multiple erases one page more.
  erase.push_back(static_cast<uint8_t>(size / kPageBytes + 1));
  add(sim::kCmdErase, erase);
  for (uint32_t at = 0; at < size; at += kPieceBytes) {
    std::vector<uint8_t> piece;
    PutLE32(kImageStart + at, &piece);
    const uint32_t count = std::min(kPieceBytes, size - at);
    piece.insert(piece.end(), image.begin() + at, image.begin() + at + count);
    while ((piece.size() - 4) % 4 != 0) piece.push_back(0);
    add(sim::kCmdWrite, piece);
  }
  std::vector<uint8_t> info;
  PutLE32(kInfoRecord, &info);
  PutLE32(kImageStart, &info);
  // This is the unpadded byte count, unlike the last piece.
  PutLE32(size, &info);
  add(sim::kCmdWrite, info);
  add(sim::kCmdLeave, {});
  return requests;
}

WireCost MinimalExchange(const std::vector<uint8_t>& image, const sim::Timing& timing) {
  sim::UnitConfig config;
  config.timing = timing;
  sim::Unit unit(config);
  WireCost cost;
  cost.complete = true;
  const std::vector<std::vector<uint8_t>> requests = DownloadRequests(image);
  for (size_t i = 0; i < requests.size(); ++i) {
    cost.bytesToUnit += requests[i].size();
    const std::vector<sim::Output> outputs = unit.Feed(sim::Link::kSerial, requests[i]);
    size_t answers = 0;
    for (const sim::Output& o : outputs) {
      cost.bytesFromUnit += o.bytes.size();
      cost.processingMs += o.delayMs;
      // An output without bytes still adds its delay but is no answer.
      answers += o.bytes.empty() ? 0 : 1;
    }
    // The wake bytes get no answer; every frame gets one.
    if (i > 0) ++cost.frames;
    if (answers != (i == 0 ? 0u : 1u)) cost.complete = false;
  }
  return cost;
}

std::vector<uint8_t> MakeImage(uint32_t size, uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::vector<uint8_t> image(size);
  for (uint8_t& b : image) b = static_cast<uint8_t>(engine());
  // The tool refuses an image that does not look like firmware.
  sim::StampVectorTable(image.data(), image.size());
  return image;
}

}  // namespace measure
