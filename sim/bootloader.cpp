#include "sim/bootloader.h"

#include <cstdio>

namespace sim {

uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

namespace {
constexpr size_t kAddrSize = 4;
constexpr size_t kMaxWriteData = kMaxRequestPayload - kAddrSize;

std::string Note(const char* format, uint32_t a, uint32_t b, unsigned status) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, status);
  return text;
}

bool Covers(uint32_t addr, size_t count, uint32_t target) {
  return target >= addr && uint64_t{target} < uint64_t{addr} + count;
}
}  // namespace

Outcome Bootloader::Execute(const Request& request, const ArmedFaults& faults) {
  const std::vector<uint8_t>& p = request.payload;
  Outcome none;
  switch (request.Code()) {
    case kCmdEnter:
    case kCmdLeave:
      if (!p.empty()) return none;
      none.answered = true;
      none.leave = request.Code() == kCmdLeave;
      none.note = none.leave ? "leave bootloader" : "enter bootloader";
      return none;
    case kCmdErase:
      return p.size() == kAddrSize + 1 ? Erase(p, faults) : none;
    case kCmdWrite:
    case kCmdWriteBytes: {
      const bool words = request.Code() == kCmdWrite;
      if (p.size() < kAddrSize || p.size() - kAddrSize > kMaxWriteData) return none;
      if (words && (p.size() - kAddrSize) % 4 != 0) return none;
      return Write(p, words, faults);
    }
    case kCmdRead:
      // A bootloader without the read command: as an unknown code.
      if (faults.Has(Fault::kNoRead)) return none;
      return p.size() == kAddrSize + 1 && p[4] <= kMaxAnswerPayload ? Read(p, faults) : none;
    default:
      return none;
  }
}

Outcome Bootloader::Erase(const std::vector<uint8_t>& p, const ArmedFaults& faults) {
  Outcome out;
  out.answered = true;
  const uint32_t addr = LoadLE32(p.data());
  const uint32_t pages = p[4];
  Status status = kStatusFlashFailure;
  const bool recordPage = faults.plan.recordOwnPage && pages == 1 && addr / kPageSize == kInfoAddr / kPageSize;
  if (faults.Has(Fault::kFailErase)) {
    out.applied.push_back(Fault::kFailErase);
  } else if (recordPage) {
    // Of that page only the record is the host's: the rest is the bootloader's.
    flash_.EraseInfoRecord();
    status = kStatusOk;
  } else {
    status = flash_.ErasePages(addr, pages);
  }
  if (status == kStatusOk && !faults.plan.recordOwnPage) {
    // The old image's record goes with its pages, so that an interrupted
    // download never leaves a record pointing at half an image, and the
    // new record can be written into erased bytes.
    flash_.EraseInfoRecord();
    out.busyMs = pages * timing.eraseMsPerPage;
  }
  out.payload = {status};
  out.note = Note("erase 0x%08X, %u pages: status %u", addr, pages, status);
  return out;
}

Outcome Bootloader::Write(const std::vector<uint8_t>& p, bool wordsOnly, const ArmedFaults& faults) {
  Outcome out;
  out.answered = true;
  const uint32_t addr = LoadLE32(p.data());
  const uint8_t* data = p.data() + kAddrSize;
  const uint32_t count = static_cast<uint32_t>(p.size() - kAddrSize);
  Status status = kStatusOk;
  if (!flash_.HostWritable(addr, count)) {
    status = kStatusProtected;
  } else if (faults.Has(Fault::kFailWrite) && Covers(addr, count, faults.plan.failWriteAddr)) {
    status = kStatusFlashFailure;
    out.applied.push_back(Fault::kFailWrite);
  } else if (faults.Has(Fault::kLoseStore) && Covers(addr, count, faults.plan.loseStoreAddr)) {
    // Acknowledged as done, programmed or not: the cells keep what they held.
    out.applied.push_back(Fault::kLoseStore);
  } else if (faults.Has(Fault::kWriteElsewhere) && addr == kInfoAddr) {
    // Flipped address bits that keep the check byte right: the cells there
    // only lose bits, as NOR flash does, and the answer says done.
    std::vector<uint8_t> cells(count);
    if (flash_.Read(faults.plan.elsewhereAddr, count, cells.data())) {
      for (uint32_t i = 0; i < count; ++i) cells[i] &= data[i];
      flash_.Poke(faults.plan.elsewhereAddr, cells.data(), count);
    }
    out.applied.push_back(Fault::kWriteElsewhere);
  } else {
    // A bootloader that rewrites its record page clears the record first.
    if (faults.plan.recordOwnPage && addr == kInfoAddr && count == kInfoSize) flash_.EraseInfoRecord();
    status = flash_.Program(addr, data, count);
    const uint32_t bad = faults.plan.badStoreAddr;
    if (status == kStatusOk && faults.Has(Fault::kBadStore) && Covers(addr, count, bad)) {
      const uint8_t wrong = data[bad - addr] ^ 0x01;
      flash_.Poke(bad, &wrong, 1);
      out.applied.push_back(Fault::kBadStore);
    }
  }
  out.busyMs = status == kStatusOk ? timing.writeMs : 0;
  out.payload = {status};
  out.note = Note(wordsOnly ? "write 0x%08X, %u bytes: status %u" : "write bytes 0x%08X, %u bytes: status %u", addr,
                  count, status);
  return out;
}

Outcome Bootloader::Read(const std::vector<uint8_t>& p, const ArmedFaults& faults) {
  Outcome out;
  out.answered = true;
  const uint32_t addr = LoadLE32(p.data());
  const uint32_t count = p[4];
  // Outside the array the answer carries no data at all: the host sees a
  // short answer at once instead of waiting out its retries.
  std::vector<uint8_t> bytes(count);
  if (!flash_.Read(addr, count, bytes.data())) {
    bytes.clear();
  } else if (count > 0 && faults.Has(Fault::kStaleRead) && haveRead_ && addr >= faults.plan.staleFromAddr) {
    // The buffer was not filled again: the last read's bytes, as many as asked.
    bytes = lastRead_;
    bytes.resize(count, kErasedByte);
    out.applied.push_back(Fault::kStaleRead);
  } else if (count > 0) {
    if (faults.Has(Fault::kReadElsewhere)) {
      bytes = ReadShifted(addr, count, faults.plan.readShift);
      out.applied.push_back(Fault::kReadElsewhere);
    }
    haveRead_ = true;
    lastRead_ = bytes;
  }
  if (faults.Has(Fault::kReadWithStatus)) {
    bytes.insert(bytes.begin(), kStatusOk);
    out.applied.push_back(Fault::kReadWithStatus);
  }
  out.payload = std::move(bytes);
  out.note = Note("read 0x%08X, %u bytes (%u sent)", addr, count, static_cast<unsigned>(out.payload.size()));
  return out;
}

std::vector<uint8_t> Bootloader::ReadShifted(uint32_t addr, uint32_t count, uint32_t shift) const {
  // Wrapping keeps every answer as long as asked and never the bytes asked
  // for, unless the flash repeats itself there.
  const std::vector<uint8_t>& all = flash_.Bytes();
  const uint64_t from = (uint64_t{addr} - kFlashBase + shift) % all.size();
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = all[(from + i) % all.size()];
  return bytes;
}

}  // namespace sim
