// The start-address dialog (template 130): held by the program, never shown
// by the main window, but complete.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "dialog/qt/qt_bridge.h"
#include "ui/resources.h"
#include "ui/set_address_dlg.h"

// Drives the dialog through its real controls and checks how the start address moves between the
// edit and m_strStartAddr. Create fills the edit from the member, OK copies the edit back, and
// Cancel leaves the member alone. Each test makes its own dialog and reads GetModalResult right
// after the key or click.
class SetAddressDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { RegisterLorvaneResources(); }

  void takesTheAddressOnEnter() {
    Cdlg_SetAddress dlg;
    QVERIFY(dlg.Create(Cdlg_SetAddress::IDD));
    QWidget* window = platform::qt::WidgetOf(dlg.m_hWnd);
    QCOMPARE(window->windowTitle(), QStringLiteral("Dialog"));
    auto* edit = qobject_cast<QLineEdit*>(platform::qt::DialogControl(dlg.m_hWnd, IDC_SET_START_ADDR));
    QVERIFY(edit != nullptr);
    QCOMPARE(edit->text(), QString());
    auto* label = window->findChild<QLabel*>();
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), QStringLiteral("程序起始地址: 0x"));
    QCOMPARE(qobject_cast<QPushButton*>(platform::qt::DialogControl(dlg.m_hWnd, IDOK))->text(), QStringLiteral("OK"));

    window->activateWindow();
    edit->setFocus();
    // Focus may arrive only once events are processed, so this polls for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), 10000);
    edit->setText(QStringLiteral("08004000"));
    // OK is the default button: Enter in the edit ends the dialog with it.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(dlg.GetModalResult(), IDOK);
    QCOMPARE(dlg.m_strStartAddr, std::string("08004000"));
  }

  void cancelKeepsTheMember() {
    Cdlg_SetAddress dlg;
    // Must be set before Create, which fills the edit from it.
    dlg.m_strStartAddr = "08008000";
    QVERIFY(dlg.Create(Cdlg_SetAddress::IDD));
    auto* edit = qobject_cast<QLineEdit*>(platform::qt::DialogControl(dlg.m_hWnd, IDC_SET_START_ADDR));
    QCOMPARE(edit->text(), QStringLiteral("08008000"));
    // Differs from the member, so a Cancel that copied the edit back would leave 1234 and fail the
    // last check.
    edit->setText(QStringLiteral("1234"));
    QTest::mouseClick(qobject_cast<QPushButton*>(platform::qt::DialogControl(dlg.m_hWnd, IDCANCEL)), Qt::LeftButton);
    QCOMPARE(dlg.GetModalResult(), IDCANCEL);
    QCOMPARE(dlg.m_strStartAddr, std::string("08008000"));
  }
};

QTEST_MAIN(SetAddressDlgTest)
#include "set_address_dlg_test.moc"
