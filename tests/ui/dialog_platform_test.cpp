// The dialog platform stand-in on Qt: templates, dialog units, data
// exchange, message maps, keys, cross-thread setters, file look-up.
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "dialog/dialog.h"
#include "dialog/file_dialog.h"
#include "platform/find_file.h"
#include "dialog/qt/dialog_widget.h"
#include "dialog/qt/qt_bridge.h"

namespace {
// The template, the data exchange, the message map and the tests all find a control by these ids,
// so no two share a value.
constexpr UINT kIddProbe = 900;
constexpr int kIdcLabel = 10;
constexpr int kIdcPress = 11;
constexpr int kIdcNumber = 12;
constexpr int kIdcName = 13;
constexpr int kIdcList = 14;
constexpr int kIdcBar = 15;
constexpr int kIdcHidden = 16;
constexpr int kIdcCheck = 17;

constexpr DWORD kShownEdit = WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// The numbers are x, y, width and height in dialog units, not pixels. The order of the rows is
// also the tab order the layout test expects. kIdcHidden is a tab stop without WS_VISIBLE, placed
// between the name and the list so that Tab has something to skip.
const DialogItem kProbeItems[] = {
    {kIdcLabel, ControlKind::kStatic, "状态", 10, 8, 120, 8, WS_VISIBLE | WS_GROUP | SS_LEFT, nullptr},
    {kIdcPress, ControlKind::kPushButton, "打开串口", 10, 20, 50, 14, WS_VISIBLE | WS_TABSTOP, nullptr},
    {kIdcNumber, ControlKind::kEdit, "", 70, 20, 40, 14, kShownEdit, nullptr},
    {IDC_STATIC, ControlKind::kStatic, "端口号:", 120, 22, 33, 8, WS_VISIBLE | WS_GROUP | SS_LEFT, nullptr},
    {kIdcName, ControlKind::kEdit, "", 10, 40, 100, 14, kShownEdit, nullptr},
    {kIdcHidden, ControlKind::kPushButton, "进入IAP", 10, 60, 59, 15, WS_TABSTOP, nullptr},
    {kIdcList, ControlKind::kComboBox, "", 120, 40, 48, 60,
     WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, nullptr},
    {kIdcCheck, ControlKind::kCheckBox, "Check1", 120, 60, 40, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, nullptr},
    {kIdcBar, ControlKind::kProgress, "Progress1", 10, 80, 150, 10, WS_VISIBLE | WS_BORDER | PBS_SMOOTH,
     "msctls_progress32"},
};
// Two entries for the combo box, filled in when the dialog is created, so the next string a test
// adds gets index 2.
const DialogInitItem kProbeInit[] = {{kIdcList, "9600"}, {kIdcList, "57600"}};
const DialogTemplate kProbeTemplate = {kIddProbe, "探针", "宋体", 9, 400, false, 0, 0, 200, 100,
                                       WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                       WS_EX_APPWINDOW, kProbeItems, std::size(kProbeItems), kProbeInit,
                                       std::size(kProbeInit)};
const DialogTemplate* const kProbeDialogs[] = {&kProbeTemplate};
const ResourceModule kProbeModule = {kProbeDialogs, 1, nullptr, 0};

// The texts of the message boxes raised during a test. The hook answers IDOK without showing a
// box, so that no test stops to wait for a click, and init() empties the list before each test.
std::vector<std::string> g_messages;
int RecordMessage(LPCSTR text, UINT) {
  g_messages.emplace_back(text);
  return IDOK;
}

// A dialog with one of each thing to check: bound controls, text and integer members, and handlers
// that count their calls. The starting values of the members are what the controls show after
// Create(), and tests compare against them.
class ProbeDlg : public CDialog {
 public:
  ProbeDlg() : CDialog(kIddProbe) {}
  std::string m_strLabel = "就绪";
  std::string m_strName = "192.168.1.10";
  int m_nNumber = 8899;
  CButton m_btnPress;
  CProgressCtrl m_progress;
  CComboBox m_list;
  int m_nPresses = 0;
  int m_nHiddenPresses = 0;

 protected:
  // The order counts: the integer comes last, so when it cannot be read the two texts before it
  // have already been taken. integerExchange() depends on this.
  void DoDataExchange(CDataExchange* pDX) override {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, kIdcPress, m_btnPress);
    DDX_Control(pDX, kIdcBar, m_progress);
    DDX_Control(pDX, kIdcList, m_list);
    DDX_Text(pDX, kIdcLabel, m_strLabel);
    DDX_Text(pDX, kIdcName, m_strName);
    DDX_Text(pDX, kIdcNumber, m_nNumber);
  }
  void OnPress() { ++m_nPresses; }
  void OnHidden() { ++m_nHiddenPresses; }
  DECLARE_MESSAGE_MAP()
};

// The check box is left out on purpose of the tests: a command from it must be reported as not
// handled.
BEGIN_MESSAGE_MAP(ProbeDlg, CDialog)
ON_BN_CLICKED(kIdcPress, OnPress)
ON_BN_CLICKED(kIdcHidden, OnHidden)
END_MESSAGE_MAP()

// Keys go to the control that has the focus, in an active window.
void FocusOn(QWidget* control) {
  control->window()->activateWindow();
  control->setFocus();
  // Focus may arrive only after the window has become active, so it is polled for. On failure the
  // macro returns from this helper.
  QTRY_VERIFY_WITH_TIMEOUT(control->hasFocus(), 10000);
}

template <typename T>
T* ControlOf(CDialog& dlg, int id) {
  // Gives null when the control is missing or is not a T. The tests use the result unchecked, so T
  // must match the control's kind in the template.
  return qobject_cast<T*>(platform::qt::DialogControl(dlg.m_hWnd, id));
}
}  // namespace

class DialogPlatformTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The module and its tables are constants that last for the whole program, so they outlive
    // every dialog made from them.
    AfxSetResourceModule(&kProbeModule);
    AfxSetMessageBoxHook(&RecordMessage);
  }
  void init() { g_messages.clear(); }

  // Pixel sizes are worked out here from the dialog's font and compared with the real widgets. A
  // horizontal unit is a quarter of the average letter width and a vertical one an eighth of the
  // font height, rounded to the nearest pixel.
  void layoutFollowsDialogUnitsOfTheFont() {
    ProbeDlg dlg;
    QVERIFY(dlg.Create(kIddProbe));
    auto* widget = dynamic_cast<platform::qt::DialogWidget*>(platform::qt::WidgetOf(dlg.m_hWnd));
    QVERIFY(widget != nullptr);
    const QFontMetrics metrics(widget->font());
    // Every Chinese text of the template has glyphs in the font chosen.
    for (const QString& text : {QStringLiteral("状态打开串口端口号进入探针")}) {
      for (QChar c : text) QVERIFY2(metrics.inFontUcs4(c.unicode()), qPrintable(QString(c)));
    }
    // The string has 52 letters, so dividing by 26 gives the width of two, and (n + 1) / 2 halves
    // that with rounding up. A string 338 pixels wide gives 13, then 14 / 2 = 7.
    const int avg = (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    const int height = metrics.height();
    // Adding half the divisor rounds to the nearest pixel: with an average of 7, 200 units are
    // 1402 / 4 = 350 pixels.
    QCOMPARE(widget->width(), (200 * avg + 2) / 4);
    QCOMPARE(widget->height(), (100 * height + 4) / 8);
    QWidget* name = platform::qt::DialogControl(dlg.m_hWnd, kIdcName);
    // With an average of 7 and a height of 16, the template's 10, 40, 100, 14 becomes 18, 80, 175,
    // 28. Each of the four is rounded by itself.
    QCOMPARE(name->geometry(), QRect((10 * avg + 2) / 4, (40 * height + 4) / 8, (100 * avg + 2) / 4, (14 * height + 4) / 8));
    QCOMPARE(widget->windowTitle(), QStringLiteral("探针"));
    QVERIFY(!platform::qt::DialogControl(dlg.m_hWnd, kIdcHidden)->isVisible());
    QVERIFY(platform::qt::DialogControl(dlg.m_hWnd, kIdcPress)->isVisible());
    // The focus starts on the first tab stop; Tab follows template order
    // over the tab stops and skips the hidden one.
    widget->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(widget, 10000));
    // The list ends with the first control again, to show that Tab wraps round.
    const int order[] = {kIdcPress, kIdcNumber, kIdcName, kIdcList, kIdcCheck, kIdcPress};
    for (int id : order) {
      // The parent is accepted as well, for a control whose inner widget holds the focus.
      QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == platform::qt::DialogControl(dlg.m_hWnd, id) ||
                                   QApplication::focusWidget()->parentWidget() == platform::qt::DialogControl(dlg.m_hWnd, id),
                               5000);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
  }

  void dialogInitItemsSelectNothing() {
    ProbeDlg dlg;
    QVERIFY(dlg.Create(kIddProbe));
    QCOMPARE(dlg.m_list.GetCount(), 2);
    // Filling the list must not choose an entry: the selection stays CB_ERR until the user or
    // SetCurSel() makes one.
    QCOMPARE(dlg.m_list.GetCurSel(), CB_ERR);
    QCOMPARE(dlg.m_list.SetCurSel(1), 1);
    std::string text;
    dlg.m_list.GetLBText(1, text);
    QCOMPARE(text, std::string("57600"));
    QCOMPARE(dlg.m_list.GetCurSel(), 1);
    // Text typed over the selection leaves no item selected.
    ControlOf<QComboBox>(dlg, kIdcList)->setEditText(QStringLiteral("5760"));
    QCOMPARE(dlg.m_list.GetCurSel(), CB_ERR);
    QCOMPARE(dlg.m_list.AddString("COM3"), 2);
    // The list now has three entries, so index 7 is outside it. The call reports CB_ERR, whereas a
    // good one returns the index it selected.
    QCOMPARE(dlg.m_list.SetCurSel(7), CB_ERR);
  }

  void dataExchangeBothWays() {
    ProbeDlg dlg;
    QVERIFY(dlg.Create(kIddProbe));
    // The initialisation wrote the members to the controls.
    QCOMPARE(ControlOf<QLabel>(dlg, kIdcLabel)->text(), QStringLiteral("就绪"));
    QCOMPARE(ControlOf<QLineEdit>(dlg, kIdcNumber)->text(), QStringLiteral("8899"));
    QCOMPARE(ControlOf<QLineEdit>(dlg, kIdcName)->text(), QStringLiteral("192.168.1.10"));
    ControlOf<QLineEdit>(dlg, kIdcName)->setText(QStringLiteral("127.0.0.1"));
    ControlOf<QLineEdit>(dlg, kIdcNumber)->setText(QStringLiteral("9000"));
    // Written straight to the control, past the member, which learns of it only through the
    // UpdateData(TRUE) below.
    dlg.SetDlgItemText(kIdcLabel, "直接");
    // TRUE carries the controls' contents into the members, and FALSE, further down, carries the
    // members back out.
    QVERIFY(dlg.UpdateData(TRUE));
    QCOMPARE(dlg.m_strName, std::string("127.0.0.1"));
    QCOMPARE(dlg.m_nNumber, 9000);
    QCOMPARE(dlg.m_strLabel, std::string("直接"));
    dlg.m_strName = "10.0.0.1";
    QVERIFY(dlg.UpdateData(FALSE));
    QCOMPARE(ControlOf<QLineEdit>(dlg, kIdcName)->text(), QStringLiteral("10.0.0.1"));
    QVERIFY(g_messages.empty());
  }

  // An integer may have blanks around it and a sign, but must have at least one decimal digit and
  // nothing after the digits. 2147483647 is the largest int and 2147483648 is one too many. The
  // value in the failing rows is not looked at.
  void integerExchange_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "8899" << true << 8899;
    QTest::newRow("blanks around") << "  42 " << true << 42;
    QTest::newRow("signed") << "-7" << true << -7;
    QTest::newRow("int max") << "2147483647" << true << 2147483647;
    QTest::newRow("letter after digits") << "88a" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign alone") << "+" << false << 0;
    QTest::newRow("too large") << "2147483648" << false << 0;
    QTest::newRow("hexadecimal") << "0x10" << false << 0;
  }
  void integerExchange() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    ProbeDlg dlg;
    QVERIFY(dlg.Create(kIddProbe));
    ControlOf<QLineEdit>(dlg, kIdcNumber)->setText(text);
    ControlOf<QLineEdit>(dlg, kIdcName)->setText(QStringLiteral("taken"));
    // UpdateData() returns a BOOL, so it is turned into a bool before the comparison.
    QCOMPARE(dlg.UpdateData(TRUE) != FALSE, ok);
    // Texts before the integer are taken either way.
    QCOMPARE(dlg.m_strName, std::string("taken"));
    if (ok) {
      QCOMPARE(dlg.m_nNumber, value);
      QVERIFY(g_messages.empty());
    } else {
      // A failed read leaves the member at its starting value rather than at 0 or at the digits
      // read so far, gives exactly one message, and moves the focus to the field at fault.
      QCOMPARE(dlg.m_nNumber, 8899);
      QCOMPARE(g_messages, std::vector<std::string>{"请输入一个整数。"});
      QTRY_VERIFY_WITH_TIMEOUT(ControlOf<QLineEdit>(dlg, kIdcNumber)->hasFocus(), 5000);
    }
  }

  void messageMapRunsHandlersAndDefaults() {
    ProbeDlg dlg;
    QVERIFY(dlg.Create(kIddProbe));
    QTest::mouseClick(ControlOf<QPushButton>(dlg, kIdcPress), Qt::LeftButton);
    QCOMPARE(dlg.m_nPresses, 1);
    // A hidden control's handler still runs when its command arrives.
    QVERIFY(dlg.DispatchCommand(kIdcHidden, BN_CLICKED));
    QCOMPARE(dlg.m_nHiddenPresses, 1);
    QVERIFY(!dlg.DispatchCommand(kIdcCheck, BN_CLICKED));
    // Enter on a focused push button presses it.
    FocusOn(ControlOf<QPushButton>(dlg, kIdcPress));
    QTest::keyClick(ControlOf<QPushButton>(dlg, kIdcPress), Qt::Key_Return);
    QCOMPARE(dlg.m_nPresses, 2);
    // Enter was used up by the button. Had it also reached the dialog's default action, the dialog
    // would have ended with OK and hidden itself.
    QVERIFY(dlg.IsWindowVisible());
  }

  // Enter in an edit field means OK, and OK first reads the controls. With "88a" the read fails,
  // so the dialog stays open with a modal result of 0. After the field is put right, the keypad's
  // Enter key ends it with IDOK and the member holds 88.
  void enterEndsWithOkOnlyAfterAGoodRead() {
    ProbeDlg dlg;
    QVERIFY(dlg.Create(kIddProbe));
    QLineEdit* name = ControlOf<QLineEdit>(dlg, kIdcName);
    ControlOf<QLineEdit>(dlg, kIdcNumber)->setText(QStringLiteral("88a"));
    FocusOn(name);
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(g_messages, std::vector<std::string>{"请输入一个整数。"});
    QVERIFY(dlg.IsWindowVisible());
    QCOMPARE(dlg.GetModalResult(), 0);
    ControlOf<QLineEdit>(dlg, kIdcNumber)->setText(QStringLiteral("88"));
    FocusOn(name);
    QTest::keyClick(name, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(dlg.GetModalResult(), IDOK);
    QCOMPARE(dlg.m_nNumber, 88);
    QVERIFY(!dlg.IsWindowVisible());
  }

  // Escape and closing the window are two ways to the same result, so each gets a dialog of its
  // own.
  void escapeAndCloseEndWithCancel() {
    ProbeDlg dlg;
    QVERIFY(dlg.Create(kIddProbe));
    QTest::keyClick(ControlOf<QLineEdit>(dlg, kIdcName), Qt::Key_Escape);
    QCOMPARE(dlg.GetModalResult(), IDCANCEL);
    QVERIFY(!dlg.IsWindowVisible());

    ProbeDlg other;
    QVERIFY(other.Create(kIddProbe));
    QVERIFY(platform::qt::WidgetOf(other.m_hWnd)->close());
    QCOMPARE(other.GetModalResult(), IDCANCEL);
  }

  void doModalRunsUntilEnded() {
    ProbeDlg dlg;
    bool sawWindow = false;
    // Queued before DoModal(), which does not return until the dialog has ended. The timer fires
    // inside the modal event loop, looks at the window and ends it.
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      sawWindow = modal != nullptr && modal->windowTitle() == QStringLiteral("探针");
      dlg.EndDialog(IDOK + 40);
    });
    // A result other than IDOK shows that DoModal() hands on whatever EndDialog() was given.
    QCOMPARE(dlg.DoModal(), static_cast<INT_PTR>(IDOK + 40));
    QVERIFY(sawWindow);
    QVERIFY(dlg.m_hWnd == nullptr);
    // The bound controls now hold handles of a window that is gone.
    std::string text;
    dlg.m_btnPress.GetWindowText(text);
    QVERIFY(text.empty());

    // No template has this id, so no window can be made and DoModal() returns -1 without waiting.
    CDialog missing(4242);
    QCOMPARE(missing.DoModal(), static_cast<INT_PTR>(-1));
  }

  // The worker's way to the window: setters from another thread never
  // block, arrive in order, and are dropped once the window is gone.
  void settersFromAnotherThreadAreQueuedInOrder() {
    ProbeDlg dlg;
    QVERIFY(dlg.Create(kIddProbe));
    constexpr int kCalls = 2000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      for (int i = 1; i <= kCalls; ++i) {
        char text[16];
        snprintf(text, sizeof text, " %d", i);
        dlg.SetDlgItemText(kIdcLabel, text);
        dlg.m_btnPress.SetWindowText(text);
        // The remainder keeps the position within 0 to 100. The last call, with 2000, sets 2000 -
        // 19 * 101 = 81.
        dlg.m_progress.SetPos(i % 101);
      }
      done = true;
    });
    // The window's thread is busy (not handling events) while the worker runs.
    for (int waited = 0; !done && waited < 30000; waited += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QVERIFY(done);
    worker.join();
    // Nothing has been applied yet: the label still has its first text although the worker is
    // through. The texts arrive only when the next line lets events run.
    QCOMPARE(ControlOf<QLabel>(dlg, kIdcLabel)->text(), QStringLiteral("就绪"));
    QTRY_COMPARE_WITH_TIMEOUT(ControlOf<QLabel>(dlg, kIdcLabel)->text(), QStringLiteral(" 2000"), 30000);
    QCOMPARE(ControlOf<QPushButton>(dlg, kIdcPress)->text(), QStringLiteral(" 2000"));
    QCOMPARE(dlg.m_progress.GetPos(), kCalls % 101);

    // These calls are made while the window still exists, and the window is destroyed before
    // events are handled again. Handling them afterwards must not touch the destroyed controls.
    std::thread late([&] {
      dlg.SetDlgItemText(kIdcLabel, "late");
      dlg.m_progress.SetPos(5);
    });
    late.join();
    dlg.DestroyWindow();
    QCoreApplication::processEvents();
    QVERIFY(dlg.m_hWnd == nullptr);
  }

  void progressKeepsPositionsInRange() {
    ProbeDlg dlg;
    QVERIFY(dlg.Create(kIddProbe));
    int lower = -1, upper = -1;
    dlg.m_progress.GetRange(lower, upper);
    QCOMPARE(lower, 0);
    QCOMPARE(upper, 100);
    // SetPos() returns the position it replaces, so the second call gives 64. The 150 is cut to
    // the upper end of the range, 100.
    QCOMPARE(dlg.m_progress.SetPos(64), 0);
    QCOMPARE(dlg.m_progress.SetPos(150), 64);
    QCOMPARE(dlg.m_progress.GetPos(), 100);
  }

  void fileDialogFilterAndSeam() {
    // Descriptions and patterns take turns between the bars, and the double bar closes the list
    // without adding an empty pair. A null filter gives an empty list.
    const auto filters = CFileDialog::ParseFilter("BIN Files(*.bin)|*.bin|Hex Files(*.hex)|*.hex||");
    QCOMPARE(filters.size(), size_t{2});
    QCOMPARE(filters[0].description, std::string("BIN Files(*.bin)"));
    QCOMPARE(filters[0].pattern, std::string("*.bin"));
    QCOMPARE(filters[1].description, std::string("Hex Files(*.hex)"));
    QCOMPARE(filters[1].pattern, std::string("*.hex"));
    QVERIFY(CFileDialog::ParseFilter(nullptr).empty());

    // The runner takes the place of the real dialog. It gives a path only if it finds both filters
    // and the filter index 1, so a constructor that lost either would show as an empty path below.
    CFileDialog::s_pfnRunner = [](CFileDialog& d) -> INT_PTR {
      d.m_strPathName = d.m_filters.size() == 2 && d.m_nFilterIndex == 1 ? "/tmp/fw.bin" : "";
      return IDOK;
    };
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       "BIN Files(*.bin)|*.bin|Hex Files(*.hex)|*.hex||");
    QCOMPARE(dialog.DoModal(), static_cast<INT_PTR>(IDOK));
    QCOMPARE(dialog.GetPathName(), std::string("/tmp/fw.bin"));
    // The runner is static and would otherwise serve every later file dialog in the program.
    CFileDialog::s_pfnRunner = nullptr;
  }

  void findFileReportsSizeOrNothing() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The name is not plain ASCII, so that the look-up is tried with encoded bytes, both in the
    // path opened and in the name reported.
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("固件.bin"))).toStdString();
    FILE* file = fopen(path.c_str(), "wb");
    QVERIFY(file != nullptr);
    const std::vector<char> bytes(1000, 'x');
    QCOMPARE(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);

    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA(path.c_str(), &data);
    QVERIFY(find != INVALID_HANDLE_VALUE);
    // The size comes in two 32-bit halves, and 1000 bytes leave the high one at 0.
    QCOMPARE(data.nFileSizeLow, DWORD{1000});
    QCOMPARE(data.nFileSizeHigh, DWORD{0});
    // Only the last part of the path is reported, without the folder.
    QCOMPARE(std::string(data.cFileName), std::string("固件.bin"));
    QVERIFY(FindClose(find));
    QVERIFY(!FindClose(INVALID_HANDLE_VALUE));

    const std::string missing = path + ".gone";
    QCOMPARE(FindFirstFileA(missing.c_str(), &data), INVALID_HANDLE_VALUE);
    // The error code belongs to the look-up just before it, so no other platform call should come
    // between them.
    QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
};

// Supplies main() with the application object that widgets need, and runs the private slots above
// as tests. A slot whose name ends in _data feeds rows to the test it is named after.
QTEST_MAIN(DialogPlatformTest)
#include "dialog_platform_test.moc"
