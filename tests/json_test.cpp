// The summaries' JSON: what the writer makes, the reader gives back.
#include "cli/json.h"

#include <gtest/gtest.h>

#include <string>

TEST(Json, TextsSurviveTheRoundTrip) {
  const std::string texts[] = {
      "",
      "Download Complete!",
      "下载中...",
      "quote \" backslash \\ slash /",
      "line\nbreak\ttab\rreturn",
      std::string("control \x01\x1f end"),
  };
  for (const std::string& text : texts) {
    JsonObject inner;
    inner.Add("calls", int64_t{3}).Add("ok", true);
    JsonObject o;
    o.Add("text", text).Add("count", int64_t{-42}).AddFixed("seconds", 1.23456).Add("inner", inner);
    o.Raw("list", "[1,\"two\",null,false]");
    JsonValue v;
    std::string error;
    ASSERT_TRUE(ParseJson(o.Text(), &v, &error)) << o.Text() << ": " << error;
    ASSERT_EQ(v.kind, JsonValue::Kind::kObject);
    ASSERT_NE(v.Get("text"), nullptr);
    EXPECT_EQ(v.Get("text")->text, text);
    EXPECT_EQ(v.Get("count")->number, -42);
    EXPECT_EQ(v.Get("seconds")->number, 1.235);
    ASSERT_NE(v.Get("inner"), nullptr);
    EXPECT_EQ(v.Get("inner")->Get("calls")->number, 3);
    EXPECT_TRUE(v.Get("inner")->Get("ok")->boolean);
    const JsonValue* list = v.Get("list");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items.size(), 4u);
    EXPECT_EQ(list->items[1].text, "two");
    EXPECT_EQ(list->items[2].kind, JsonValue::Kind::kNull);
    EXPECT_EQ(v.Get("missing"), nullptr);
    // One line: the fleet takes a unit's summary as its last output line.
    EXPECT_EQ(o.Text().find('\n'), std::string::npos);
  }
}

TEST(Json, RefusesWhatIsNotOneValue) {
  const std::string bad[] = {
      "", "{", "{\"a\":}", "{\"a\" 1}", "{a:1}", "[1,]", "[1 2]", "{\"a\":1} x", "\"open", "tru", "1.2.3",
      "\"\\x\"", "\"\\u00\"", std::string(40, '['),
  };
  for (const std::string& text : bad) {
    JsonValue v;
    std::string error;
    EXPECT_FALSE(ParseJson(text, &v, &error)) << text;
    EXPECT_NE(error.find("offset"), std::string::npos) << text;
  }
}
