#include "dialog/file_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include "dialog/qt/qt_bridge.h"

namespace {
// Qt reads a filter's patterns from the parentheses at its end; the
// description is kept as given and the patterns appended when it does not
// already end with them.
QString QtFilter(const CFileDialog::Filter& filter) {
  QString patterns = QString::fromUtf8(filter.pattern.c_str());
  patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
  const QString description = QString::fromUtf8(filter.description.c_str());
  if (description.endsWith(QStringLiteral("(") + patterns + QStringLiteral(")"))) return description;
  return description + QStringLiteral(" (") + patterns + QStringLiteral(")");
}
}  // namespace

INT_PTR CFileDialog::DoModal() {
  if (s_pfnRunner != nullptr) return s_pfnRunner(*this);

  QWidget* parent = m_pParentWnd != nullptr ? platform::qt::WidgetOf(m_pParentWnd->m_hWnd) : nullptr;
  QFileDialog dialog(parent);
  dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // Without OFN_FILEMUSTEXIST a name that does not exist may be typed in.
  dialog.setFileMode((m_dwFlags & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!m_bOpenFileDialog && (m_dwFlags & OFN_OVERWRITEPROMPT) == 0) {
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  }
  if (!m_strDefExt.empty()) dialog.setDefaultSuffix(QString::fromUtf8(m_strDefExt.c_str()));
  if (!m_strFileName.empty()) dialog.selectFile(QString::fromUtf8(m_strFileName.c_str()));
  QStringList filters;
  for (const Filter& filter : m_filters) filters << QtFilter(filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index = m_nFilterIndex >= 1 && m_nFilterIndex <= filters.size() ? m_nFilterIndex - 1 : 0;
    dialog.selectNameFilter(filters.at(index));
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
  m_strPathName = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  const int chosenFilter = filters.indexOf(dialog.selectedNameFilter());
  if (chosenFilter >= 0) m_nFilterIndex = chosenFilter + 1;
  return IDOK;
}
