// Qt's own dialogs as the window opens them for real on the offscreen
// platform: the file dialog and a message box speak Chinese, a message box
// carries the window's caption, and closing the file dialog writes nothing.
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <stdlib.h>

#include "dialog/dialog.h"
#include "dialog/qt/qt_bridge.h"
#include "state/globals.h"
#include "ui/resources.h"
#include "ui/vantor_dlg.h"

namespace {

// A home of its own, set before Qt starts, so that anything Qt would keep
// for the user lands here and shows.
QString MakeHome() {
  char pattern[] = "/tmp/lorvane-home-XXXXXX";
  const char* home = mkdtemp(pattern);
  if (home == nullptr) return QString();
  setenv("HOME", home, 1);
  setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
  return QString::fromLocal8Bit(home);
}
const QString g_home = MakeHome();

QStringList FilesUnder(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  return files;
}

QStringList ButtonTexts(const QWidget* dialog) {
  QStringList texts;
  for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->isVisible()) texts << button->text();
  }
  return texts;
}

void SaveScreenshot(QWidget* widget, const char* name) {
  QDir().mkpath(QStringLiteral(LORVANE_SCREENSHOT_DIR));
  widget->grab().save(QStringLiteral(LORVANE_SCREENSHOT_DIR "/") + QString::fromLatin1(name));
}

class Window : public CVantorDlg {
 public:
  Window() { Create(IDD); }
  QWidget* Widget() const { return platform::qt::WidgetOf(m_hWnd); }
  QWidget* Control(int id) const { return platform::qt::DialogControl(m_hWnd, id); }
};

// What a modal dialog showed, looked at once it is up.
struct Seen {
  QString title;
  QStringList buttons;
  QStringList labels;
};
}  // namespace

class QtDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(!g_home.isEmpty());
    RegisterLorvaneResources();
    QVERIFY(platform::qt::InstallChineseTranslation());
    platform::qt::KeepNoSettings();
  }

  void cleanupTestCase() { QDir(g_home).removeRecursively(); }

  void messageBoxIsChineseUnderTheWindowCaption() {
    Window w;
    w.Widget()->show();
    theApp.m_pMainWnd = &w;
    Seen seen;
    QTimer::singleShot(0, [&seen] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      seen.title = box->windowTitle();
      seen.buttons = ButtonTexts(box);
      SaveScreenshot(box, "message-box.png");
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    AfxMessageBox("请输入一个整数。", MB_ICONEXCLAMATION);
    theApp.m_pMainWnd = nullptr;
    QCOMPARE(seen.title, QStringLiteral("QW-LORVANE_TOOL V2.0"));
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("确定")});
  }

  void fileDialogIsChineseAndLeavesNoSettings() {
    const QStringList before = FilesUnder(g_home);
    Window w;
    w.Widget()->show();
    Seen seen;
    QTimer::singleShot(0, [&seen] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      seen.buttons = ButtonTexts(dialog);
      for (const QLabel* label : dialog->findChildren<QLabel*>()) seen.labels << label->text();
      // Visit a folder: this is what the dialog would remember.
      dialog->setDirectory(QDir::tempPath());
      QTest::qWait(50);
      SaveScreenshot(dialog, "file-dialog.png");
      auto* box = dialog->findChild<QDialogButtonBox*>();
      if (box != nullptr) QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    QTest::mouseClick(qobject_cast<QPushButton*>(w.Control(IDC_SELECT_FILE)), Qt::LeftButton);
    QVERIFY2(seen.buttons.contains(QStringLiteral("取消")), qPrintable(seen.buttons.join(QLatin1Char('|'))));
    QVERIFY2(seen.labels.contains(QStringLiteral("文件类型：")), qPrintable(seen.labels.join(QLatin1Char('|'))));
    QCOMPARE(FilesUnder(g_home), before);
    QVERIFY(!QFile::exists(g_home + QStringLiteral("/.config/QtProject.conf")));
  }
};

QTEST_MAIN(QtDialogsTest)
#include "qt_dialogs_test.moc"
