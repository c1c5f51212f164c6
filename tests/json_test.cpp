// The summaries' JSON: one line, and valid whatever bytes a path or host
// name brings along.
#include "cli/json.h"

#include <gtest/gtest.h>

#include <string>

TEST(Json, TextsSurviveTheRoundTripOnOneLine) {
  struct Case {
    std::string text;
    std::string readBack;
  };
  // In the last case 0xC3 wants a continuation byte and meets "(", so it is replaced alone and "("
  // survives. The cut-off pair E4 B8 becomes a single U+FFFD.
  const Case cases[] = {
      {"", ""},
      {"下载中...", "下载中..."},
      {"quote \" backslash \\ slash /", "quote \" backslash \\ slash /"},
      {"line\nbreak\ttab\rreturn", "line\nbreak\ttab\rreturn"},
      {std::string("control \x01\x1f end"), std::string("control \x01\x1f end")},
      // Bytes that are not UTF-8 become U+FFFD; the rest stays.
      {std::string("/tmp/fw\xff.bin"), "/tmp/fw\xEF\xBF\xBD.bin"},
      {std::string("\xC3(\xE4\xB8"), "\xEF\xBF\xBD(\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readBack);
    const std::string line = JsonLine(Json{{"image", c.text}, {"inner", {{"n", -42}}}});
    // A line break inside a text must leave as an escape, since a raw one would split the summary.
    EXPECT_EQ(line.find('\n'), std::string::npos) << "the fleet takes a summary as one line";
    const Json v = ParseJsonText(line);
    ASSERT_TRUE(v.is_object()) << line;
    EXPECT_EQ(v.at("image"), c.readBack);
    EXPECT_EQ(v.at("inner").at("n"), -42);
  }
}

TEST(Json, MembersKeepTheirOrderAndSecondsTheirMilliseconds) {
  Json o;
  // Inserted in an order that is not alphabetical, so a container that sorts its keys would fail
  // here.
  o["outcome"] = "Download Complete!";
  o["exit_code"] = 0;
  o["seconds"] = RoundedSeconds(1.23456);
  EXPECT_EQ(JsonLine(o), "{\"outcome\":\"Download Complete!\",\"exit_code\":0,\"seconds\":1.235}");
}

TEST(Json, WhatIsNotOneValueIsDiscarded) {
  // The text with " x" behind a complete object counts as broken too: nothing but the one value
  // may be there.
  for (const char* text : {"", "{", "{\"a\":}", "{\"a\":1} x", "\"open", "tru"}) {
    EXPECT_TRUE(ParseJsonText(text).is_discarded()) << text;
  }
}
