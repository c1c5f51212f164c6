// The file-open (and save) dialog of the dialog platform stand-in.
#pragma once

#include <string>
#include <vector>

#include "dialog/file_dialog_flags.h"
#include "dialog/wnd.h"

class CFileDialog {
 public:
  struct Filter {
    std::string description;  // what the list shows, e.g. "BIN Files(*.bin)"
    std::string pattern;      // e.g. "*.bin"; several separated by ';'
  };

  // filter: "description|pattern|description|pattern||".
  CFileDialog(BOOL openFileDialog, LPCSTR defaultExt = nullptr, LPCSTR fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr, CWnd* parent = nullptr,
              DWORD structSize = 0, BOOL vistaStyle = TRUE);
  virtual ~CFileDialog() = default;

  // IDOK when the operator chose a file, IDCANCEL otherwise.
  virtual INT_PTR DoModal();
  // The full path chosen (UTF-8), empty before a choice.
  std::string GetPathName() const { return m_strPathName; }

  static std::vector<Filter> ParseFilter(LPCSTR filter);

  // Replaces the platform's dialog (tests): it may read the settings below,
  // set m_strPathName and m_nFilterIndex, and returns IDOK or IDCANCEL.
  using Runner = INT_PTR (*)(CFileDialog& dialog);
  static Runner s_pfnRunner;

  BOOL m_bOpenFileDialog;
  std::string m_strDefExt;
  std::string m_strFileName;
  DWORD m_dwFlags;
  std::vector<Filter> m_filters;
  int m_nFilterIndex = 1;  // 1-based: the filter in effect
  CWnd* m_pParentWnd;
  BOOL m_bVistaStyle;
  std::string m_strPathName;
};
