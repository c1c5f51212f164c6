// --retry-failed REPORT.csv: the units of the host list that an earlier
// report lists as not completed. Pure text in, units out.
#pragma once

#include <string>
#include <vector>

#include "cli/fleet.h"

// The records of a CSV text, each a list of fields, quotes undone.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);

// Sets *retry to the units of `listed` (in its order) whose last row in
// the report says anything but "completed". Refused, with the sentence in
// *error, when the text is no report of this tool or names a unit that
// the host list does not: the run would then not be the one asked for.
bool UnitsToRetry(const std::string& report, const std::vector<FleetUnit>& listed, std::vector<FleetUnit>* retry,
                  std::string* error);
