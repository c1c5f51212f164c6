/*
 * Converts text between code pages and UTF-16 by way of iconv. Both public functions check their
 * arguments, turn the code page into a converter name, and describe in a BadInput what to do with
 * unconvertible input. Convert then runs the loop in bytes, either writing or only counting, and
 * Finish turns its byte total into the caller's units. Errors travel through SetLastError, with a
 * return value of 0.
 */
#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/handles.h"

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const char kWideCodeSet[] = "UTF-16BE";
#else
// The byte order is spelled out to match char16_t in memory; plain "UTF-16" would let iconv add a
// byte order mark.
const char kWideCodeSet[] = "UTF-16LE";
#endif
const char kUtf8[] = "UTF-8";
constexpr UINT kCodePageGbk = 936;

// The converter's name for a code page.
void CodeSetName(UINT codePage, char* name, size_t size) {
  if (codePage == CP_ACP) {
    const char* set = nl_langinfo(CODESET);
    // The "C" locale's ASCII cannot hold the system's texts, which are UTF-8.
    if (set == nullptr || set[0] == '\0' || strcmp(set, "ANSI_X3.4-1968") == 0 || strcmp(set, "ASCII") == 0) {
      set = kUtf8;
    }
    snprintf(name, size, "%s", set);
  } else if (codePage == kCodePageGbk) {
    snprintf(name, size, "GBK");
  } else if (codePage == CP_UTF8) {
    snprintf(name, size, "%s", kUtf8);
  } else {
    snprintf(name, size, "CP%u", codePage);
  }
}

// Locales may spell the name either way, so both forms count, in any case.
bool IsUtf8(const char* name) { return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0; }

// One conversion descriptor, closed on every path.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open reports failure as -1 cast to the descriptor type, not as null; such a value must
  // not reach iconv_close.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// How to treat a sequence that cannot be converted.
struct BadInput {
  bool strict;              // fail with ERROR_NO_UNICODE_TRANSLATION
  const char* replacement;  // otherwise written in its place
  size_t replacementBytes;
  size_t (*skip)(const char* in, size_t left);  // input bytes of one bad character
  bool replaced;            // set when a replacement was written
};

// Skipping a single byte lets conversion resume at the very next one. In the UTF-8 bytes E4 41 the
// E4 is replaced and the 'A' survives.
size_t SkipByte(const char*, size_t) { return 1; }

// One UTF-16 unit, or a whole surrogate pair.
size_t SkipWideChar(const char* in, size_t left) {
  if (left < 2) return left;
  char16_t first, second;
  memcpy(&first, in, 2);
  // A valid surrogate pair is skipped as 4 bytes, so one character gets one replacement instead of
  // two; a lone surrogate is skipped as 2.
  if (first >= 0xD800 && first <= 0xDBFF && left >= 4) {
    memcpy(&second, in + 2, 2);
    if (second >= 0xDC00 && second <= 0xDFFF) return 4;
  }
  return 2;
}

// Converts all input bytes. With out null only counts what would be written.
// Returns the bytes produced, or -1 with the platform error set.
long long Convert(iconv_t cd, const char* in, size_t inLeft, char* out, size_t outCap, BadInput* bad) {
  // Takes the output when only counting; its contents are thrown away.
  char scratch[256];
  const bool counting = out == nullptr;
  long long produced = 0;
  auto room = [&] { return counting ? sizeof scratch : outCap - static_cast<size_t>(produced); };
  while (inLeft > 0) {
    char* o = counting ? scratch : out + produced;
    size_t oLeft = room();
    const size_t oStart = oLeft;
    char* i = const_cast<char*>(in);
    size_t rc = iconv(cd, &i, &inLeft, &o, &oLeft);
    const int err = errno;
    in = i;
    // Added before the error is looked at, because iconv may have converted part of the input
    // before it stopped.
    produced += static_cast<long long>(oStart - oLeft);
    if (rc != static_cast<size_t>(-1)) continue;
    // The scratch buffer was full, so the next pass starts it afresh. 300 ASCII characters going
    // to UTF-16 are counted as 256 + 256 + 88 = 600 bytes.
    if (err == E2BIG && counting) continue;
    if (err == E2BIG) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return -1;
    }
    // EILSEQ is an invalid sequence and EINVAL one cut off by the end of the input; both are
    // handled as bad input below.
    if (err != EILSEQ && err != EINVAL) {
      SetLastError(ERROR_GEN_FAILURE);
      return -1;
    }
    if (bad->strict) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return -1;
    }
    // The loop goes on after the skipped part, so a cut-off E4 B8 in UTF-8 gives two replacements,
    // one for each byte.
    const size_t skipped = bad->skip(in, inLeft);
    in += skipped;
    inLeft -= skipped;
    if (!counting) {
      // The replacement is written whole or not at all.
      if (room() < bad->replacementBytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return -1;
      }
      memcpy(out + produced, bad->replacement, bad->replacementBytes);
    }
    produced += static_cast<long long>(bad->replacementBytes);
    bad->replaced = true;
  }
  return produced;
}

// The result for a count of units of unitBytes each.
int Finish(long long producedBytes, size_t unitBytes) {
  // Convert has already set the error, so it is not touched here.
  if (producedBytes < 0) return 0;
  long long units = producedBytes / static_cast<long long>(unitBytes);
  if (units > INT_MAX) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return static_cast<int>(units);
}

bool BadCall(const void* source, int sourceLength, const void* target, int targetLength) {
  // -1 is the only negative length accepted, and an empty source is an error. A null target is
  // allowed only with capacity 0, the request for a count.
  if (source == nullptr || sourceLength == 0 || sourceLength < -1 || targetLength < 0 ||
      (target == nullptr && targetLength != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
  }
  return false;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, WCHAR* target,
                        int targetUnits) {
  if ((flags & ~MB_ERR_INVALID_CHARS) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (BadCall(source, sourceBytes, target, targetUnits)) return 0;
  char from[64];
  CodeSetName(codePage, from, sizeof from);
  Converter cd(kWideCodeSet, from);
  if (!cd.ok()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The added 1 takes in the terminating NUL, so "ab" with length -1 gives 3 units.
  const size_t inBytes = sourceBytes == -1 ? strlen(source) + 1 : static_cast<size_t>(sourceBytes);
  const char16_t replacement = 0xFFFD;
  BadInput bad = {(flags & MB_ERR_INVALID_CHARS) != 0, reinterpret_cast<const char*>(&replacement),
                  sizeof replacement, SkipByte, false};
  // Capacity 0 selects counting even when a target is given; the null pointer tells Convert so.
  char* out = targetUnits == 0 ? nullptr : reinterpret_cast<char*>(target);
  // Convert works in bytes: a capacity of 10 units is passed as 20, and Finish halves the total
  // again.
  return Finish(Convert(cd.get(), source, inBytes, out, static_cast<size_t>(targetUnits) * 2, &bad), 2);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceUnits, LPSTR target,
                        int targetBytes, LPCSTR defaultChar, BOOL* usedDefaultChar) {
  if ((flags & ~WC_ERR_INVALID_CHARS) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (BadCall(source, sourceUnits, target, targetBytes)) return 0;
  if (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char to[64];
  CodeSetName(codePage, to, sizeof to);
  Converter cd(to, kWideCodeSet);
  if (!cd.ok()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t inUnits =
      sourceUnits == -1 ? std::char_traits<char16_t>::length(source) + 1 : static_cast<size_t>(sourceUnits);
  // Decided by the converter's name, not the number: CP_ACP in a UTF-8 locale passes the check
  // above, yet writes U+FFFD and ignores defaultChar.
  const char* replacement = IsUtf8(to) ? "\xEF\xBF\xBD" : (defaultChar != nullptr ? defaultChar : "?");
  BadInput bad = {(flags & WC_ERR_INVALID_CHARS) != 0, replacement, strlen(replacement), SkipWideChar, false};
  char* out = targetBytes == 0 ? nullptr : target;
  int result = Finish(Convert(cd.get(), reinterpret_cast<const char*>(source), inUnits * 2, out,
                             static_cast<size_t>(targetBytes), &bad),
                     1);
  // Written only on success; after a failure the caller's variable keeps its old value.
  if (result > 0 && usedDefaultChar != nullptr) *usedDefaultChar = bad.replaced ? TRUE : FALSE;
  return result;
}
