/*
 * Checks text conversion between UTF-16 and byte encodings at two levels: the Windows-style calls
 * MultiByteToWideChar and WideCharToMultiByte, and the helpers AnsiToWide and WideToAnsi. One
 * four-character Chinese sample, held as UTF-8, GBK and UTF-16, serves as input in one direction
 * and as the expected result in the other. The Windows-style calls return 0 on failure and leave
 * the reason in the last error, while the helpers return -1. Output buffers are filled with a
 * known pattern where a test must show which elements a call wrote.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "util/codepage_text.h"

namespace {

// "下载完成" (download complete) in the three encodings.
const char kUtf8[] = "\xE4\xB8\x8B\xE8\xBD\xBD\xE5\xAE\x8C\xE6\x88\x90";
// Two bytes a character, so 8 bytes against 12 in UTF-8; a mix-up of the two encodings changes the
// counts as well as the text.
const char kGbk[] = "\xCF\xC2\xD4\xD8\xCD\xEA\xB3\xC9";
const std::u16string kWide = u"\u4E0B\u8F7D\u5B8C\u6210";

TEST(MultiByteToWideChar, ConvertsUtf8AndGbkAndAnswersSizeQueries) {
  struct Case {
    const char* name;
    UINT codePage;
    const char* text;
  };
  const Case cases[] = {{"UTF-8", CP_UTF8, kUtf8}, {"GBK", 936, kGbk}};
  for (const Case& c : cases) {
    const int bytes = static_cast<int>(strlen(c.text));
    // A null output with zero room asks for the needed size: 12 UTF-8 bytes or 8 GBK bytes both
    // answer 4 UTF-16 units.
    EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.text, bytes, nullptr, 0), 4) << c.name;
    WCHAR out[8] = {};
    ASSERT_EQ(MultiByteToWideChar(c.codePage, 0, c.text, bytes, out, 8), 4) << c.name;
    EXPECT_EQ(std::u16string(out, 4), kWide) << c.name;
    EXPECT_EQ(out[4], 0) << c.name;  // nothing beyond the count
  }
}

TEST(WideCharToMultiByte, ConvertsToUtf8AndGbkAndAnswersSizeQueries) {
  struct Case {
    const char* name;
    UINT codePage;
    const char* expected;
  };
  const Case cases[] = {{"UTF-8", CP_UTF8, kUtf8}, {"GBK", 936, kGbk}};
  for (const Case& c : cases) {
    const int size = static_cast<int>(strlen(c.expected));
    // The size is in bytes here, 12 for UTF-8 and 8 for GBK, although the source length is given
    // as 4 units.
    EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, kWide.c_str(), 4, nullptr, 0, nullptr, nullptr), size) << c.name;
    char out[16] = {};
    ASSERT_EQ(WideCharToMultiByte(c.codePage, 0, kWide.c_str(), 4, out, sizeof out, nullptr, nullptr), size)
        << c.name;
    EXPECT_STREQ(out, c.expected) << c.name;
  }
}

TEST(MultiByteToWideChar, OtherNumbersNameTheConvertersCodePage) {
  WCHAR out[2] = {};
  // Byte 0x80 tells code page 1252 from Latin-1, where it would be the control character U+0080.
  ASSERT_EQ(MultiByteToWideChar(1252, 0, "\xE9\x80", 2, out, 2), 2);
  EXPECT_EQ(out[0], 0x00E9);
  EXPECT_EQ(out[1], 0x20AC);  // the euro sign of code page 1252
}

TEST(MultiByteToWideChar, MinusOneLengthIncludesTheTerminator) {
  WCHAR out[8];
  // The non-zero fill proves that the call itself wrote the terminator: 4 units plus one make 5
  // here, and 12 bytes plus one make 13 below.
  memset(out, 0xFF, sizeof out);
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, kUtf8, -1, out, 8), 5);
  EXPECT_EQ(out[4], 0);
  char back[16];
  memset(back, '#', sizeof back);
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, kWide.c_str(), -1, back, sizeof back, nullptr, nullptr), 13);
  EXPECT_STREQ(back, kUtf8);
}

TEST(CodePageCalls, ReportFailuresThroughTheLastError) {
  struct Case {
    const char* name;
    int (*call)();
    DWORD error;
  };
  // Static, because lambdas that convert to plain function pointers cannot capture locals.
  static WCHAR wide[2];
  static char narrow[2];
  // Some rows break two rules, which fixes the order of checks: a default character with UTF-8 is
  // reported as a bad parameter although 2 bytes of room are also too few for 12.
  const Case cases[] = {
      {"output too small", [] { return MultiByteToWideChar(CP_UTF8, 0, kUtf8, 12, wide, 2); },
       ERROR_INSUFFICIENT_BUFFER},
      {"narrow output too small",
       [] { return WideCharToMultiByte(936, 0, kWide.c_str(), 4, narrow, 2, nullptr, nullptr); },
       ERROR_INSUFFICIENT_BUFFER},
      {"unknown code page", [] { return MultiByteToWideChar(12345, 0, "a", 1, wide, 2); }, ERROR_INVALID_PARAMETER},
      {"zero source length", [] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 2); },
       ERROR_INVALID_PARAMETER},
      {"null source", [] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wide, 2); }, ERROR_INVALID_PARAMETER},
      {"null output with room", [] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 2); },
       ERROR_INVALID_PARAMETER},
      {"negative room", [] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, wide, -1); }, ERROR_INVALID_PARAMETER},
      {"unknown flag", [] { return MultiByteToWideChar(CP_UTF8, 0x1000, "a", 1, wide, 2); }, ERROR_INVALID_FLAGS},
      {"invalid UTF-8, strict", [] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, wide, 2); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"default char with UTF-8",
       [] { return WideCharToMultiByte(CP_UTF8, 0, kWide.c_str(), 4, narrow, 2, "?", nullptr); },
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Cleared before the call, so an error left by the previous row cannot pass for this one.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(c.call(), 0) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
}

TEST(CodePageCalls, ReplaceWhatCannotBeConvertedUnlessStrict) {
  WCHAR wide[4] = {};
  // The literal is split because the hex escape would otherwise take in the b as another digit.
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF" "b", 3, wide, 4), 3);
  EXPECT_EQ(std::u16string(wide, 3), u"a\uFFFDb");

  // GBK has no emoji (one character of two UTF-16 units, one replacement);
  // an unpaired surrogate has no form anywhere.
  const std::u16string noGbkForm = u"x\U0001F600y";
  char narrow[8] = {};
  BOOL used = FALSE;
  // Four units go in and three bytes come out, since the surrogate pair becomes a single question
  // mark.
  ASSERT_EQ(WideCharToMultiByte(936, 0, noGbkForm.c_str(), 4, narrow, sizeof narrow, nullptr, &used), 3);
  EXPECT_STREQ(narrow, "x?y");
  EXPECT_TRUE(used);
  EXPECT_EQ(WideCharToMultiByte(936, WC_ERR_INVALID_CHARS, noGbkForm.c_str(), 4, narrow, sizeof narrow, nullptr,
                                nullptr),
            0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

  // A universal character name cannot denote a surrogate, so the units are listed singly; there is
  // no terminator and the length 3 must be passed.
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  char utf8[8] = {};
  // The lone surrogate becomes U+FFFD, three bytes in UTF-8, so the total is 1 + 3 + 1 = 5.
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 3, utf8, sizeof utf8, nullptr, nullptr), 5);
  EXPECT_STREQ(utf8, "a\xEF\xBF\xBD" "b");
}

TEST(CodePageCalls, AnsiCodePageOfTheCLocaleIsUtf8) {
  // Tests never call setlocale: the process is in the "C" locale.
  ASSERT_STREQ(setlocale(LC_CTYPE, nullptr), "C");
  WCHAR wide[8] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, kUtf8, 12, wide, 8), 4);
  EXPECT_EQ(std::u16string(wide, 4), kWide);
}

TEST(AnsiToWide, RoundTripsChineseText) {
  WCHAR wide[16];
  memset(wide, 0xEE, sizeof wide);
  ASSERT_EQ(AnsiToWide(kUtf8, wide, 16), 4);
  EXPECT_EQ(std::u16string(wide, 4), kWide);
  EXPECT_EQ(wide[4], 0xEEEE);  // no terminator: the caller ends the text
  // WideToAnsi takes no source length, so the text must be terminated before it is handed back.
  wide[4] = 0;

  char narrow[32];
  memset(narrow, '#', sizeof narrow);
  ASSERT_EQ(WideToAnsi(wide, narrow, sizeof narrow), 12);
  EXPECT_EQ(std::string(narrow, 12), kUtf8);
  EXPECT_EQ(narrow[12], '#');
}

TEST(AnsiToWide, RefusesBadArgumentsAndSmallOutputs) {
  WCHAR wide[4];
  memset(wide, 0xEE, sizeof wide);
  // Empty text is a success with count 0 and leaves the output untouched, unlike the failures
  // below, which give -1.
  EXPECT_EQ(AnsiToWide("", wide, 4), 0);
  EXPECT_EQ(wide[0], 0xEEEE);
  EXPECT_EQ(AnsiToWide("ab", wide, 1), -1);
  EXPECT_EQ(AnsiToWide(kUtf8, wide, 3), -1);
  EXPECT_EQ(AnsiToWide(nullptr, wide, 4), -1);
  EXPECT_EQ(AnsiToWide("ab", nullptr, 4), -1);
  // Zero room is refused here; it is no size query as in MultiByteToWideChar.
  EXPECT_EQ(AnsiToWide("ab", wide, 0), -1);
  EXPECT_EQ(AnsiToWide("ab", wide, -1), -1);
}

TEST(WideToAnsi, RefusesBadArgumentsAndSmallOutputs) {
  char narrow[4];
  memset(narrow, '#', sizeof narrow);
  EXPECT_EQ(WideToAnsi(u"", narrow, 4), 0);
  EXPECT_EQ(narrow[0], '#');
  // The room counts bytes: "ab" needs 2 and gets 1.
  EXPECT_EQ(WideToAnsi(u"ab", narrow, 1), -1);
  EXPECT_EQ(WideToAnsi(kWide.c_str(), narrow, 4), -1);  // 12 bytes needed
  EXPECT_EQ(WideToAnsi(nullptr, narrow, 4), -1);
  EXPECT_EQ(WideToAnsi(u"ab", nullptr, 4), -1);
  EXPECT_EQ(WideToAnsi(u"ab", narrow, 0), -1);
}

}  // namespace
