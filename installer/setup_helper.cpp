// The installer's helper (installer/CMakeLists.txt says why it exists).
//   lorvane-setup-helper path-add FOLDER      0 added, 1 already there, 2 failed
//   lorvane-setup-helper path-remove FOLDER   0 removed, 1 not there, 2 failed
//   lorvane-setup-helper running FOLDER PID   0 none, 1 some (each named), 2 failed;
//                                             process PID (the one asking) left out
// The PATH is the current user's (HKCU\Environment), kept in its own type
// (REG_EXPAND_SZ keeps its %VARS% unexpanded); every change is announced to
// the running programs, as the system's own settings do.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "util/path_list.h"

namespace {

constexpr int kChanged = 0;
constexpr int kUnchanged = 1;
constexpr int kFailed = 2;
// A program that does not take the announcement within this time is hung:
// the installer must not hang with it.
constexpr UINT kBroadcastLimitMs = 5000;
constexpr wchar_t kEnvironmentKey[] = L"Environment";
constexpr wchar_t kPathValue[] = L"Path";

// Folders in UTF-8: the installer shows them in its details and its
// questions, and a console set to code page 65001 shows them too.
std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  return out;
}

void Say(const char* format, const std::wstring& what, unsigned long code = 0) {
  std::fputs("lorvane-setup-helper: ", stdout);
  std::fprintf(stdout, format, Utf8(what).c_str(), code);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct PathValue {
  bool found = false;
  DWORD type = REG_EXPAND_SZ;
  std::wstring text;
};

// Reads the value whole, whatever its length: the size is asked first and
// asked again if the value grew in between.
LSTATUS ReadPath(HKEY key, PathValue* out) {
  for (;;) {
    DWORD type = 0;
    DWORD bytes = 0;
    LSTATUS rc = RegQueryValueExW(key, kPathValue, nullptr, &type, nullptr, &bytes);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = bytes;
    rc = RegQueryValueExW(key, kPathValue, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &got);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    data.resize(got / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    out->found = true;
    out->type = type;
    out->text = data;
    return ERROR_SUCCESS;
  }
}

void Announce() {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(kEnvironmentKey),
                      SMTO_ABORTIFHUNG, kBroadcastLimitMs, &result);
}

int EditPath(const std::wstring& folder, bool add) {
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kEnvironmentKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                               nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    Say("cannot open HKCU\\Environment for %s (Windows error %lu)", folder, rc);
    return kFailed;
  }
  PathValue path;
  rc = ReadPath(key, &path);
  if (rc != ERROR_SUCCESS) {
    RegCloseKey(key);
    Say("cannot read the user's PATH, left as it is, to take %s (Windows error %lu)", folder, rc);
    return kFailed;
  }
  const pathlist::Edit edit = add ? pathlist::WithFolder(path.text, folder) : pathlist::WithoutFolder(path.text, folder);
  if (!edit.changed) {
    RegCloseKey(key);
    Say(add ? "%s is on the user's PATH already" : "%s was not on the user's PATH", folder);
    return kUnchanged;
  }
  if (edit.value.empty()) {
    rc = RegDeleteValueW(key, kPathValue);
  } else {
    rc = RegSetValueExW(key, kPathValue, 0, path.type, reinterpret_cast<const BYTE*>(edit.value.c_str()),
                        static_cast<DWORD>((edit.value.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    Say("cannot write the user's PATH, left as it was, with %s (Windows error %lu)", folder, rc);
    return kFailed;
  }
  Announce();
  Say(add ? "%s added to the user's PATH" : "%s taken off the user's PATH", folder);
  return kChanged;
}

std::wstring ImageOf(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return std::wstring();
  std::wstring image(32768, L'\0');
  DWORD size = static_cast<DWORD>(image.size());
  const BOOL ok = QueryFullProcessImageNameW(process, 0, &image[0], &size);
  CloseHandle(process);
  image.resize(ok ? size : 0);
  return image;
}

// asking is the installer or uninstaller that asks: not in the way of
// itself (an uninstaller run in place, with _?=, runs from the folder).
int ListRunning(const std::wstring& folder, DWORD asking) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    Say("cannot list the running programs to look for those of %s (Windows error %lu)", folder, GetLastError());
    return kFailed;
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId() || entry.th32ProcessID == asking) continue;
    const std::wstring image = ImageOf(entry.th32ProcessID);
    if (!pathlist::FolderHolds(folder, image)) continue;
    // One line a program, as the technician reads it in the installer's question.
    std::printf("%s is running (process %lu)\n", Utf8(image).c_str(), static_cast<unsigned long>(entry.th32ProcessID));
    ++found;
  }
  CloseHandle(snapshot);
  return found == 0 ? kChanged : kUnchanged;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring verb = argc > 1 ? argv[1] : L"";
  if (argc == 3 && verb == L"path-add") return EditPath(argv[2], true);
  if (argc == 3 && verb == L"path-remove") return EditPath(argv[2], false);
  if (argc == 4 && verb == L"running") return ListRunning(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
  std::fputs("usage: lorvane-setup-helper path-add|path-remove FOLDER | running FOLDER PID\n", stderr);
  return kFailed;
}
