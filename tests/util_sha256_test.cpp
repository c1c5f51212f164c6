/*
 * Checks the SHA-256 code against known digests, both in one call and in pieces, and the test for
 * a digest's text form. The one-call cases concentrate on lengths around the 64-byte block, where
 * padding changes shape. The streaming case calls Update repeatedly and then Final once, which
 * must give the digest of the joined message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/sha256.h"

namespace {

std::string HexOf(const std::string& text) {
  return Sha256Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Sha256, MatchesTheStandardsVectorsAndEveryPaddingEdge) {
  struct Case {
    const char* name;
    std::string message;
    const char* digest;
  };
  // Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 fills exactly 64, while 56 bytes
  // need a second block.
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      // The length still fits the last block at 55 bytes, no longer at 56.
      {"55 bytes", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 bytes", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"63 bytes", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {"one block", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {"65 bytes", std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
  };
  for (const Case& c : cases) EXPECT_EQ(HexOf(c.message), c.digest) << c.name;
}

TEST(Sha256, PiecesOfAnySizeGiveTheWholeMessagesDigest) {
  // A million 'a' from the standard, fed in pieces that straddle blocks.
  const std::vector<uint8_t> piece(997, 'a');
  // A million bytes make 1003 full pieces and a last one of 9. Each full piece moves the position
  // within a block on by 37, so pieces start at every offset from 0 to 63.
  Sha256 sha;
  size_t left = 1000000;
  while (left > 0) {
    const size_t take = std::min(left, piece.size());
    sha.Update(piece.data(), take);
    left -= take;
  }
  std::string hex;
  // Room for two digits and the terminator; the zero padding in the format keeps a byte such as
  // 0x04 from shrinking to one digit.
  char two[3];
  for (const uint8_t byte : sha.Final()) {
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  EXPECT_EQ(hex, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(IsSha256Hex, TakesSixtyFourHexDigitsOnly) {
  const std::string good(64, 'a');
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  // Both letter cases are accepted, though the digests above are lower case, so a text that passes
  // here may still differ from a computed digest when compared character by character.
  const Case cases[] = {
      {"lower case", good, true},
      {"upper case", std::string(64, 'F'), true},
      {"one short", good.substr(1), false},
      {"one more", good + "0", false},
      {"not hex", std::string(63, 'a') + "g", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSha256Hex(c.text), c.expected) << c.name;
}

}  // namespace
