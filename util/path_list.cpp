#include "util/path_list.h"

#include <vector>

namespace pathlist {
namespace {

wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::wstring Bare(const std::wstring& entry) {
  std::wstring s = entry;
  if (s.size() >= 2 && s.front() == L'"' && s.back() == L'"') s = s.substr(1, s.size() - 2);
  while (s.size() > 1 && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
  for (wchar_t& c : s) c = c == L'/' ? L'\\' : FoldAscii(c);
  return s;
}

std::vector<std::wstring> Pieces(const std::wstring& path) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(L';', start);
    pieces.push_back(path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) return pieces;
    start = end + 1;
  }
}

}  // namespace

bool SameFolder(const std::wstring& a, const std::wstring& b) {
  const std::wstring x = Bare(a);
  return !x.empty() && x == Bare(b);
}

Edit WithFolder(const std::wstring& path, const std::wstring& folder) {
  if (folder.empty()) return {path, false};
  for (const std::wstring& piece : Pieces(path)) {
    if (SameFolder(piece, folder)) return {path, false};
  }
  return {path.empty() ? folder : path + L";" + folder, true};
}

Edit WithoutFolder(const std::wstring& path, const std::wstring& folder) {
  Edit edit;
  bool first = true;
  for (const std::wstring& piece : Pieces(path)) {
    if (!folder.empty() && SameFolder(piece, folder)) {
      edit.changed = true;
      continue;
    }
    if (!first) edit.value += L';';
    edit.value += piece;
    first = false;
  }
  if (!edit.changed) edit.value = path;
  return edit;
}

bool FolderHolds(const std::wstring& folder, const std::wstring& file) {
  const std::wstring dir = Bare(folder);
  const std::wstring path = Bare(file);
  return !dir.empty() && path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == L'\\';
}

}  // namespace pathlist
