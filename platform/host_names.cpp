/*
 * Compares the end of a host name with a reserved label, ignoring case.
 */
#include "platform/host_names.h"

#include <cctype>
#include <cstring>

namespace platform {

bool IsUnderInvalidDomain(const char* host) {
  size_t len = std::strlen(host);
  if (len > 0 && host[len - 1] == '.') --len;  // a fully qualified name
  static const char kLabel[] = "invalid";
  const size_t labelLen = sizeof kLabel - 1;
  if (len < labelLen) return false;
  for (size_t i = 0; i < labelLen; ++i) {
    if (std::tolower(static_cast<unsigned char>(host[len - labelLen + i])) != kLabel[i]) return false;
  }
  // The match must be a whole label: "unit.invalid" passes, "notinvalid" fails on the 't'.
  return len == labelLen || host[len - labelLen - 1] == '.';
}

}  // namespace platform
