/*
 * Turns the link's counters into report text: the reason for a read-back wraps the summary when
 * the link was unclean.
 */
#include "protocol/link_health.h"

#include <cstdio>

std::string HealthSummary(const LinkHealth& health) {
  char text[160];
  // Five ten-digit counts make 135 characters, so the text fits without being cut.
  std::snprintf(text, sizeof text,
                "%u commands repeated, %u failed, %u damaged answers, %u stale answers skipped, %u bytes dropped",
                health.repeatedCommands, health.failedCommands, health.damagedAnswers, health.staleAnswers,
                health.droppedBytes);
  // Only when there were any: the text stays as it was for every other link.
  if (health.foreignAnswers > 0) return text + (", " + std::to_string(health.foreignAnswers) + " answers to requests never sent");
  return text;
}

std::string ReadBackReason(const LinkHealth& health, bool always) {
  if (always) return "every download is read back";
  // Twin answers and stray bytes don't count here.
  if (!health.Unclean()) return "";
  return "the link was unclean (" + HealthSummary(health) + ")";
}
