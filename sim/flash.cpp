/*
 * Holds the flash as one byte vector whose index 0 is address kFlashBase, so an access checks its
 * address range first and then subtracts the base. Erase and program requests obey the region
 * rules, while Read and Poke only need the range to lie inside the array. A byte programmed to
 * anything but 0xFF must be erased before Program takes it again, even for the same value.
 */
#include "sim/flash.h"

#include <algorithm>
#include <cstddef>

namespace sim {

namespace {
// The sum is taken in 64 bits: 0xFFFFFFFF plus a count of 2 stays above hi instead of wrapping to
// 1.
bool Within(uint64_t lo, uint64_t hi, uint64_t addr, uint64_t count) {
  return addr >= lo && addr + count <= hi;
}
}  // namespace

Flash::Flash(uint32_t size) : bytes_(size, kErasedByte) {
  // Anything but 0xFF, so that a host reading the bootloader sees code there.
  for (uint32_t i = 0; i < kAppStart - kFlashBase && i < size; ++i) bytes_[i] = static_cast<uint8_t>(i * 7 + 0x20);
  EraseInfoRecord();
}

bool Flash::ValidFlashSize(uint32_t size) {
  return size % kPageSize == 0 && size > kAppStart - kFlashBase && size <= kMaxFlashSize;
}

bool Flash::Contains(uint32_t addr, uint32_t count) const { return Within(kFlashBase, End(), addr, count); }

bool Flash::HostWritable(uint32_t addr, uint32_t count) const {
  if (!Contains(addr, count)) return false;
  return addr >= kAppStart || Within(kInfoAddr, kInfoAddr + kInfoSize, addr, count);
}

Status Flash::ErasePages(uint32_t addr, uint32_t pages) {
  // Rounds down to the page: 0x08004404 gives 0x08004400. As kAppStart begins a page, an addr at
  // or above it never rounds into the bootloader's pages.
  const uint64_t first = addr - (addr - kFlashBase) % kPageSize;
  const uint64_t length = uint64_t{pages} * kPageSize;
  if (addr < kAppStart || first + length > End()) return kStatusProtected;
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(first - kFlashBase), length, kErasedByte);
  return kStatusOk;
}

void Flash::EraseInfoRecord() {
  if (Contains(kInfoAddr, kInfoSize)) std::fill_n(bytes_.begin() + (kInfoAddr - kFlashBase), kInfoSize, kErasedByte);
}

Status Flash::Program(uint32_t addr, const uint8_t* data, uint32_t count) {
  if (!HostWritable(addr, count)) return kStatusProtected;
  const auto target = bytes_.begin() + (addr - kFlashBase);
  if (!std::all_of(target, target + count, [](uint8_t b) { return b == kErasedByte; })) return kStatusNotErased;
  std::copy_n(data, count, target);
  return kStatusOk;
}

bool Flash::Read(uint32_t addr, uint32_t count, uint8_t* out) const {
  if (!Contains(addr, count)) return false;
  std::copy_n(bytes_.begin() + (addr - kFlashBase), count, out);
  return true;
}

bool Flash::Poke(uint32_t addr, const uint8_t* data, uint32_t count) {
  if (!Contains(addr, count)) return false;
  std::copy_n(data, count, bytes_.begin() + (addr - kFlashBase));
  return true;
}

}  // namespace sim
