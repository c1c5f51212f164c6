#include "dialog/gdi.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QStyle>
#include <map>
#include <vector>

#include "platform/app_frame.h"
#include "dialog/dialog_template.h"
#include "dialog/qt/dialog_widget.h"
#include "dialog/qt/qt_bridge.h"

namespace {
// Loaded icons; a handle is its index + 1. Resource icons are shared and
// live as long as the program. Window's thread only.
std::vector<QIcon>& Icons() {
  static std::vector<QIcon> icons;
  return icons;
}
std::map<UINT, HICON>& IconsById() {
  static std::map<UINT, HICON> byId;
  return byId;
}

QPainter* PainterOf(HDC hdc) { return reinterpret_cast<QPainter*>(hdc); }
}  // namespace

namespace platform::qt {
QIcon IconOf(HICON icon) {
  const uintptr_t index = reinterpret_cast<uintptr_t>(icon);
  if (index == 0 || index > Icons().size()) return QIcon();
  return Icons()[index - 1];
}
}  // namespace platform::qt

HICON CWinApp::LoadIcon(UINT id) const {
  auto known = IconsById().find(id);
  if (known != IconsById().end()) return known->second;
  const IconResource* resource = AfxFindIconResource(id);
  if (resource == nullptr || !QFile::exists(QString::fromUtf8(resource->path))) return nullptr;
  Icons().push_back(QIcon(QString::fromUtf8(resource->path)));
  HICON handle = reinterpret_cast<HICON>(static_cast<uintptr_t>(Icons().size()));
  IconsById()[id] = handle;
  return handle;
}

int GetSystemMetrics(int index) {
  QStyle* style = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr ? QApplication::style()
                                                                                       : nullptr;
  switch (index) {
    case SM_CXICON:
    case SM_CYICON:
      return style != nullptr ? style->pixelMetric(QStyle::PM_LargeIconSize) : 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return style != nullptr ? style->pixelMetric(QStyle::PM_SmallIconSize) : 16;
    default:
      return 0;
  }
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  QPainter* painter = PainterOf(m_hDC);
  const QIcon picture = platform::qt::IconOf(icon);
  if (painter == nullptr || picture.isNull()) return FALSE;
  picture.paint(painter, QRect(x, y, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
  return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd) {
  // Qt lets a widget be painted only from its paint event.
  auto* dialog = dynamic_cast<platform::qt::DialogWidget*>(platform::qt::WidgetOf(wnd->m_hWnd));
  if (dialog != nullptr && dialog->InPaint()) m_hDC = reinterpret_cast<HDC>(new QPainter(dialog));
}

CPaintDC::~CPaintDC() { delete PainterOf(m_hDC); }
