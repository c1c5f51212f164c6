// The image check that the window and the tool ask before any link opens:
// named kinds of file, each refused with what was found, and firmware for
// 0x08004000 taken, at the edges of RAM and of the image.
#include "app/image_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_image.h"

namespace {

constexpr uint32_t kStart = 0x08004000;

// A vector table (stack pointer, reset vector) and filler up to size.
Bytes Firmware(uint32_t sp, uint32_t reset, size_t size = 256) {
  // Eight bytes is the least that holds both words: the loop below writes indexes 0 to 7 whatever
  // size was asked for.
  Bytes image(size < 8 ? 8 : size, 0x5A);
  // Both words go in little-endian, lowest byte first: a stack pointer of 0x20005000 becomes 00 50
  // 00 20.
  for (size_t i = 0; i < 4; ++i) {
    image[i] = static_cast<uint8_t>(sp >> (8 * i));
    image[4 + i] = static_cast<uint8_t>(reset >> (8 * i));
  }
  return image;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Pads a file signature with zeros up to size, so a case needs to spell out only the bytes that
// name its kind. A size below the head's own length would cut the head short.
Bytes Then(Bytes head, size_t size) {
  head.resize(size, 0x00);
  return head;
}

TEST(ImageCheck, TakesFirmwareAndSaysWhatElseAFileIs) {
  struct Case {
    const char* name;
    Bytes image;
    // A fragment that the finding's text must contain; null also demands that the text stays
    // empty.
    const char* says;  // null: plausible
  };
  // The kind of file has to be settled before the vector table: ":020" read as a word is
  // 0x3032303A, which would otherwise be refused as a stack pointer. Accepted stacks reach
  // 0x2FFFFFFC in SRAM and 0x10010000 in the CCM RAM, one past its last byte, since a full
  // descending stack starts at its end. 256 bytes from kStart end at 0x080040FF, so that reset
  // vector passes and 0x08004101 does not. The byte order mark and "abc" are separate literals
  // because a hex escape would swallow the letters as digits.
  const Case cases[] = {
      {"firmware for 0x08004000", Firmware(0x20005000, 0x08004009), nullptr},
      {"stack at the top of SRAM's range", Firmware(0x2FFFFFFC, 0x080040C1), nullptr},
      {"stack at the bottom of SRAM", Firmware(0x20000000, 0x08004001), nullptr},
      {"stack at the end of the CCM RAM", Firmware(0x10010000, 0x080040A1), nullptr},
      {"stack inside the CCM RAM", Firmware(0x10000400, 0x080040A1), nullptr},
      {"reset vector on the image's last byte", Firmware(0x20005000, 0x080040FF, 256), nullptr},
      {"the test pattern", ImagePattern(700), nullptr},
      {"the smallest test pattern", ImagePattern(8), nullptr},
      {"a test pattern of 9 bytes", ImagePattern(9), nullptr},
      {"a test pattern of 10 bytes", ImagePattern(10), nullptr},
      {"an ELF program", Then(Bytes{0x7F, 'E', 'L', 'F', 1, 1, 1, 0}, 64), "the file is an ELF program"},
      {"a Windows program", Then(Text("MZ\x90"), 128), "begins as a Windows program (MZ)"},
      {"a ZIP archive", Then(Bytes{'P', 'K', 3, 4, 20, 0}, 64), "the file is a ZIP archive"},
      {"an empty ZIP archive", Then(Bytes{'P', 'K', 5, 6}, 22), "the file is a ZIP archive"},
      {"a gzip file", Then(Bytes{0x1F, 0x8B, 8, 0}, 40), "the file is gzip-compressed"},
      {"Intel HEX named .bin", Text(":020000040800F2\n:10400000005000200940000800000000000000001F\n"),
       "the file is Intel HEX text: name it .hex"},
      {"S-records named .bin", Text("S00F000068656C6C6F202020202000003C\nS1130000\n"), "the file is S-record text"},
      {"a text file renamed .bin", Text("this is not firmware at all\n"), "the file begins as text"},
      {"text with a byte order mark", Then(Text("\xEF\xBB\xBF" "abc"), 16), "the file begins as text"},
      {"too short for a vector table", Bytes{0x00, 0x50, 0x00, 0x20}, "holds 4 bytes, too few"},
      {"stack pointer into flash", Firmware(0x08004000, 0x08004009), "the first word 0x08004000 is no stack pointer"},
      {"stack pointer just past SRAM's range", Firmware(0x30000000, 0x08004009), "the first word 0x30000000"},
      {"stack pointer below the CCM RAM", Firmware(0x0FFFFFFC, 0x08004009), "the first word 0x0FFFFFFC"},
      {"stack pointer past the CCM RAM", Firmware(0x10010004, 0x08004009), "the first word 0x10010004"},
      {"erased flash", Bytes(64, 0xFF), "the first word 0xFFFFFFFF is no stack pointer"},
      {"zeros", Bytes(64, 0x00), "the first word 0x00000000 is no stack pointer"},
      {"stack pointer not word-aligned", Firmware(0x20005002, 0x08004009), "the stack pointer 0x20005002 is not word-aligned"},
      {"even reset vector", Firmware(0x20005000, 0x08004008), "the reset vector 0x08004008 is even"},
      {"linked for 0x08000000", Firmware(0x20005000, 0x080001C1),
       "the reset vector 0x080001C1 points below 0x08004000: built for another start address?"},
      {"reset vector past the image", Firmware(0x20005000, 0x08004101, 256),
       "the reset vector 0x08004101 points past the image's end at 0x080040FF"},
      {"reset vector far away", Firmware(0x20005000, 0xFFFFFFFF, 256), "the reset vector 0xFFFFFFFF points past"},
  };
  // The trace puts the case's name into each failure, as all rows share the same expectations.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageFinding found = CheckImagePlausible(c.image.data(), c.image.size(), kStart);
    EXPECT_EQ(found.plausible, c.says == nullptr) << found.what;
    if (c.says == nullptr) {
      EXPECT_TRUE(found.what.empty()) << found.what;
    } else {
      // Searching for a fragment lets a row pin down the reason and its numbers without repeating
      // the whole message.
      EXPECT_NE(found.what.find(c.says), std::string::npos) << found.what;
    }
  }
}

// The pointer is null here, so the length has to be judged before the first byte is read. The text
// still states the size, as it does for the 4-byte file.
TEST(ImageCheck, AnEmptyImageIsNoFirmware) {
  const ImageFinding found = CheckImagePlausible(nullptr, 0, kStart);
  EXPECT_FALSE(found.plausible);
  EXPECT_NE(found.what.find("holds 0 bytes"), std::string::npos) << found.what;
}

}  // namespace
