// The tool's JSON summaries: objects that keep their members in the order
// written, printed on one line (the fleet takes a unit's summary as its
// last output line). Paths and host names come from the user and need not
// be UTF-8; their stray bytes become U+FFFD so that the output stays JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::ordered_json;

std::string JsonLine(const Json& value);

// Seconds to the millisecond, as the summaries give them.
double RoundedSeconds(double seconds);

// The object in text, or a discarded value when text is not one JSON value.
Json ParseJsonText(const std::string& text);
