// SHA-256 (FIPS 180-4) over bytes given in pieces: the image's identity, to
// be matched against release notes. Pure; one object per message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
 public:
  Sha256();
  void Update(const uint8_t* data, size_t length);
  // The digest; the object is spent afterwards.
  std::array<uint8_t, 32> Final();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> m_state;
  std::array<uint8_t, 64> m_pending{};
  size_t m_pendingLength = 0;
  uint64_t m_totalBytes = 0;
};

// The digest of length bytes as 64 lower-case hex digits.
std::string Sha256Hex(const uint8_t* data, size_t length);

// True when text is 64 hex digits (either case): a digest as typed.
bool IsSha256Hex(const std::string& text);
