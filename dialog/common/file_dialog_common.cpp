#include "dialog/file_dialog.h"

CFileDialog::Runner CFileDialog::s_pfnRunner = nullptr;

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExt, LPCSTR fileName, DWORD flags, LPCSTR filter,
                         CWnd* parent, DWORD, BOOL vistaStyle)
    : m_bOpenFileDialog(openFileDialog),
      m_strDefExt(defaultExt != nullptr ? defaultExt : ""),
      m_strFileName(fileName != nullptr ? fileName : ""),
      m_dwFlags(flags),
      m_filters(ParseFilter(filter)),
      m_pParentWnd(parent),
      m_bVistaStyle(vistaStyle) {}

std::vector<CFileDialog::Filter> CFileDialog::ParseFilter(LPCSTR filter) {
  std::vector<Filter> filters;
  if (filter == nullptr) return filters;
  std::vector<std::string> parts;
  std::string current;
  for (const char* p = filter; *p != '\0'; ++p) {
    if (*p == '|') {
      parts.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) parts.push_back(current);
  // Pairs of description and pattern, up to the empty entry that ends the list.
  for (size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
    filters.push_back(Filter{parts[i], parts[i + 1]});
  }
  return filters;
}
