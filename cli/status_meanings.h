// The English meaning of each Chinese status text, and what to do next:
// told on standard error beside the text where the locale is not Chinese,
// and the table the manual page's STATUS TEXTS mirror.
#pragma once

#include <string>
#include <vector>

struct StatusMeaning {
  const char* text;  // the status text as it stands, or its fixed start
  const char* meaning;
  const char* next;  // what to do; empty when nothing is to do
};

// Every Chinese status text the window or the tool shows.
const std::vector<StatusMeaning>& StatusMeanings();

// The meaning of a status text: an exact entry, or the entry a formatted
// text starts with ("找不到文件 x.bin，请重新选择"). Null for a text with no
// Chinese entry (the English ones speak for themselves).
const StatusMeaning* MeaningOf(const std::string& text);
