// HexToInt and HexToBytes over any text. The model below reads the text as
// runs of digits between separators, which is how the rules read to a user:
// a run of k digits gives k / 2 bytes from its pairs, plus one byte for a
// last single digit. The output buffer is sized to the documented bound, so
// the address sanitizer sees any write past it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/targets.h"
#include "util/pack.h"

namespace fuzz {

namespace {
// The text may yield at most 255 bytes: (509 + 1) / 2.
constexpr size_t kMaxTextLength = 509;

int DigitValue(char c) {
  const char* digits = "0123456789abcdef";
  const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  const char* at = lower == '\0' ? nullptr : std::strchr(digits, lower);
  return at == nullptr ? -1 : static_cast<int>(at - digits);
}

uint32_t ModelInt(const std::string& text) {
  size_t run = 0;
  while (run < text.size() && DigitValue(text[run]) >= 0) ++run;
  // Only the last eight digits survive arithmetic modulo 2^32.
  uint64_t value = 0;
  for (size_t i = run > 8 ? run - 8 : 0; i < run; ++i) value = value * 16 + static_cast<uint64_t>(DigitValue(text[i]));
  return static_cast<uint32_t>(value);
}

std::vector<uint8_t> ModelBytes(const std::string& text) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < text.size()) {
    if (DigitValue(text[i]) < 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && DigitValue(text[end]) >= 0) ++end;
    for (; i + 1 < end; i += 2) out.push_back(static_cast<uint8_t>(DigitValue(text[i]) * 16 + DigitValue(text[i + 1])));
    if (i < end) out.push_back(static_cast<uint8_t>(DigitValue(text[i++])));
  }
  return out;
}
}  // namespace

int HexText(const uint8_t* data, size_t size) {
  // The functions read up to the first NUL, as the window hands them its texts.
  const char* chars = reinterpret_cast<const char*>(data);
  const std::string text = size == 0 ? std::string() : std::string(chars, strnlen(chars, size));
  if (text.size() > kMaxTextLength) return 0;

  FUZZ_CHECK(HexToInt(text.c_str()) == ModelInt(text), "HexToInt disagrees with the model");

  const size_t room = (text.size() + 1) / 2;
  std::unique_ptr<BYTE[]> out(new BYTE[room]);
  const BYTE count = HexToBytes(text.c_str(), out.get());
  const std::vector<uint8_t> expected = ModelBytes(text);
  FUZZ_CHECK(count == expected.size(), "HexToBytes gives another byte count than the model");
  FUZZ_CHECK(std::equal(expected.begin(), expected.end(), out.get()), "HexToBytes gives other bytes than the model");
  return 0;
}

}  // namespace fuzz
