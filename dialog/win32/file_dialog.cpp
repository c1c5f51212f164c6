// The file dialog on GetOpenFileNameW / GetSaveFileNameW.
#include "dialog/file_dialog.h"

#include "dialog/win32/window_internal.h"

using platform::win32::Wide;

INT_PTR CFileDialog::DoModal() {
  if (s_pfnRunner != nullptr) return s_pfnRunner(*this);
  // The filter list: description NUL pattern NUL ... NUL.
  std::wstring filter;
  for (const Filter& entry : m_filters) {
    filter += Wide(entry.description.c_str());
    filter.push_back(L'\0');
    filter += Wide(entry.pattern.c_str());
    filter.push_back(L'\0');
  }
  filter.push_back(L'\0');
  std::wstring path = Wide(m_strFileName.c_str());
  path.resize(32768, L'\0');  // room for a long path
  const std::wstring defaultExt = Wide(m_strDefExt.c_str());

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  ofn.lpstrFilter = m_filters.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(m_nFilterIndex);
  ofn.lpstrFile = path.data();
  ofn.nMaxFile = static_cast<DWORD>(path.size());
  ofn.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
  ofn.Flags = m_dwFlags | OFN_EXPLORER;
  const BOOL chosen = m_bOpenFileDialog ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
  if (!chosen) return IDCANCEL;
  m_strPathName = platform::win32::Utf8(path.c_str());
  m_nFilterIndex = static_cast<int>(ofn.nFilterIndex);
  return IDOK;
}
