// The port map: a folder of symbolic links com1..com50 naming the serial
// devices behind the tool's COM numbers.
#pragma once

#include <string>

namespace sim {

constexpr int kMaxComNumber = 50;

// Creates the folder if needed and points comN at target, replacing an
// older link of that name. False with a sentence in *error.
bool LinkCom(int number, const std::string& target, std::string* linkPath, std::string* error);
// Removes the link if it still points at target (someone may have taken it over).
void UnlinkCom(const std::string& linkPath, const std::string& target);

}  // namespace sim
