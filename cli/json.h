// Just enough JSON for the tool's summaries: a writer that keeps the order
// of the members, and a reader for what the writer makes (the fleet reads
// each unit's summary; tests read them all).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The text as a JSON string, quotes included. Bytes from 0x80 up pass as
// they are (the texts are UTF-8); control characters are escaped.
std::string JsonQuote(const std::string& text);

class JsonObject {
 public:
  JsonObject& Add(const std::string& key, const std::string& value) { return Raw(key, JsonQuote(value)); }
  JsonObject& Add(const std::string& key, const char* value) { return Raw(key, JsonQuote(value)); }
  JsonObject& Add(const std::string& key, int64_t value) { return Raw(key, std::to_string(value)); }
  JsonObject& Add(const std::string& key, bool value) { return Raw(key, value ? "true" : "false"); }
  JsonObject& Add(const std::string& key, const JsonObject& value) { return Raw(key, value.Text()); }
  // A number with three decimals (seconds).
  JsonObject& AddFixed(const std::string& key, double value);
  // Anything already in JSON form (an array).
  JsonObject& Raw(const std::string& key, const std::string& json);
  std::string Text() const;

 private:
  std::vector<std::pair<std::string, std::string>> m_members;
};

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // The member named key of an object, or null.
  const JsonValue* Get(const std::string& key) const;
};

// One value with nothing but white space around it; false with a reason
// and the offset in *error otherwise.
bool ParseJson(const std::string& text, JsonValue* out, std::string* error);
