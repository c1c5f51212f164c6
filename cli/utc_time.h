// Times in reports and audit logs: UTC, to the millisecond, in the one
// form every spreadsheet and log tool reads ("2027-01-02T03:04:05.678Z").
#pragma once

#include <chrono>
#include <string>

std::string UtcText(std::chrono::system_clock::time_point when);
