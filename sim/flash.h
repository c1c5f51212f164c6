// The unit's flash array: erase by pages, program only erased bytes, and a
// bootloader region the host may not touch except for the information record.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kDefaultFlashSize = 512 * 1024;
constexpr uint32_t kMaxFlashSize = 16 * 1024 * 1024;
constexpr uint32_t kPageSize = 1024;
constexpr uint32_t kAppStart = 0x08004000;  // below it: the bootloader's own pages
constexpr uint32_t kInfoAddr = 0x08003000;  // image start and size, 32-bit little-endian each
constexpr uint32_t kInfoSize = 8;
constexpr uint8_t kErasedByte = 0xFF;

// Status byte of the erase and write answers.
enum Status : uint8_t {
  kStatusOk = 0,
  kStatusNotErased = 1,      // a target byte was already programmed
  kStatusProtected = 2,      // outside the flash, or in the bootloader's region
  kStatusFlashFailure = 3,   // the flash refused the operation (a fault)
};

class Flash {
 public:
  // size: a multiple of kPageSize that reaches past kAppStart, at most
  // kMaxFlashSize (see ValidFlashSize). The bootloader's pages hold a fixed
  // pattern standing for its code; everything else starts erased.
  explicit Flash(uint32_t size);

  static bool ValidFlashSize(uint32_t size);
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
  uint64_t End() const { return uint64_t{kFlashBase} + bytes_.size(); }

  bool Contains(uint32_t addr, uint32_t count) const;
  // Inside the application region, or wholly inside the information record.
  bool HostWritable(uint32_t addr, uint32_t count) const;

  // Erases `pages` pages from the page holding addr.
  Status ErasePages(uint32_t addr, uint32_t pages);
  // Sets the information record to the erased state.
  void EraseInfoRecord();
  // Programs bytes into erased cells only; all or nothing.
  Status Program(uint32_t addr, const uint8_t* data, uint32_t count);
  // False when the range leaves the array.
  bool Read(uint32_t addr, uint32_t count, uint8_t* out) const;
  // Sets bytes whatever region or state they are in: for setting a unit up
  // and for modelling a cell that stores the wrong value.
  bool Poke(uint32_t addr, const uint8_t* data, uint32_t count);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace sim
