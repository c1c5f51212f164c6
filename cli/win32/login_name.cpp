// Who runs the tool, for the audit log, as the system names the account
// and the machine (wide calls: a Chinese user name under any code page).
#include "cli/fleet_audit.h"
#include "platform/win32/utf8.h"
#include "platform/win_types.h"

std::string LoginName() {
  wchar_t name[257];
  DWORD size = sizeof name / sizeof name[0];
  if (!GetUserNameW(name, &size)) return std::string();
  return platform::win32::Utf8(name);
}

std::string MachineName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name / sizeof name[0];
  if (!GetComputerNameW(name, &size)) return std::string();
  return platform::win32::Utf8(name);
}
