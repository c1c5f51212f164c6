/*
 * Writes and reads JSON without throwing on stray bytes or malformed text, and rounds times.
 */
#include "cli/json.h"

#include <cmath>

std::string JsonLine(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

double RoundedSeconds(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

Json ParseJsonText(const std::string& text) { return Json::parse(text, nullptr, false); }
