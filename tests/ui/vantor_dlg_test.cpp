// The main window on Qt's offscreen platform, against the simulated unit
// over TCP (127.0.0.1) and over a pseudo-terminal linked as a COM port.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/download_control.h"
#include "app/link_control.h"
#include "dialog/file_dialog.h"
#include "dialog/gdi.h"
#include "dialog/qt/qt_bridge.h"
#include "protocol/download_findings.h"
#include "protocol/flow.h"
#include "sim/port_map.h"
#include "sim/pty_server.h"
#include "sim/sample_image.h"
#include "sim/tcp_server.h"
#include "state/globals.h"
#include "util/sha256.h"
#include "ui/main_dialog.h"
#include "ui/resources.h"
#include "ui/vantor_dlg.h"

namespace {
constexpr int kDownloadLimitMs = 120000;
constexpr int kStepLimitMs = 20000;
// A connect gives up after 21 s; room on top.
constexpr int kConnectLimitMs = 30000;
// A unit that takes a while per piece (well inside the command's time
// limit) and an image long enough to be still running when the test acts.
constexpr uint32_t kSlowWriteMs = 20;
constexpr uint32_t kSlowImageBytes = 64 * 1000;

// The file dialog's stand-in: the next path to pick (empty: cancel), and
// the settings the window opened it with.
std::string g_nextPick;
int g_fileDialogRuns = 0;
std::vector<CFileDialog::Filter> g_seenFilters;
DWORD g_seenFlags = 0;
INT_PTR PickFile(CFileDialog& dialog) {
  ++g_fileDialogRuns;
  g_seenFilters = dialog.m_filters;
  g_seenFlags = dialog.m_dwFlags;
  if (g_nextPick.empty() || !dialog.m_bOpenFileDialog || dialog.m_nFilterIndex != 1) return IDCANCEL;
  dialog.m_strPathName = g_nextPick;
  return IDOK;
}

std::vector<std::string> g_messages;
std::vector<UINT> g_messageTypes;
// What the next question (a box with Yes and No) is answered with.
int g_questionAnswer = IDNO;
int RecordMessage(LPCSTR text, UINT type) {
  g_messages.emplace_back(text);
  g_messageTypes.push_back(type);
  return (type & MB_TYPEMASK) == MB_YESNO ? g_questionAnswer : IDOK;
}
constexpr const char* kQuitQuestion = "下载进行中，退出会使设备没有可运行的程序。确定退出吗？";

// The simulated unit behind a loopback socket.
struct TcpUnit {
  explicit TcpUnit(const sim::UnitConfig& config = sim::UnitConfig()) : unit(config), server(unit) {}
  bool Start() {
    std::string error;
    return server.Start("127.0.0.1", 0, &error);
  }
  sim::Unit unit;
  sim::TcpServer server;
};

// The simulated unit behind a pseudo-terminal, linked in the port map as COMn.
struct PtyUnit {
  explicit PtyUnit(const sim::UnitConfig& config = sim::UnitConfig()) : unit(config), server(unit) {}
  ~PtyUnit() {
    if (!link.empty()) sim::UnlinkCom(link, server.DevicePath());
  }
  bool Start(int comNumber) {
    std::string error;
    return server.Start(0, &error) && sim::LinkCom(comNumber, server.DevicePath(), &link, &error);
  }
  sim::Unit unit;
  sim::PtyServer server;
  std::string link;
};

// A loopback port with nobody listening.
uint16_t ClosedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
  close(s);
  return ntohs(addr.sin_port);
}

// Random bytes that open like firmware, so that the window takes them
// without asking.
std::vector<uint8_t> RandomImage(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> image(size);
  for (uint8_t& b : image) b = static_cast<uint8_t>(random());
  sim::StampVectorTable(image.data(), image.size());
  return image;
}

// What the message box showed, and the button clicked in it.
struct BoxSeen {
  bool shown = false;
  QString text;
  bool noIsDefault = false;
};

// Clicks the answer in the message box as soon as it is up, after a
// screenshot of it.
void AnswerBox(BoxSeen* seen, QMessageBox::StandardButton answer, const char* screenshot) {
  QTimer::singleShot(0, [seen, answer, screenshot] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen->shown = true;
    seen->text = box->text();
    seen->noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
    QDir().mkpath(QStringLiteral(LORVANE_SCREENSHOT_DIR));
    box->grab().save(QStringLiteral(LORVANE_SCREENSHOT_DIR "/") + QString::fromLatin1(screenshot));
    QTest::mouseClick(box->button(answer), Qt::LeftButton);
  });
}

std::vector<uint8_t> Le32Pair(uint32_t a, uint32_t b) {
  std::vector<uint8_t> out;
  for (uint32_t v : {a, b}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return out;
}

// CVantorDlg with its handlers reachable by id, as the message map runs them.
class Window : public CVantorDlg {
 public:
  Window() { Create(IDD); }
  // Every status text the worker's view sets, in order (the worker's thread).
  void SetStatusText(const char* text) override {
    Record(text);
    CVantorDlg::SetStatusText(text);
  }
  void SetDlgItemText(int id, const char* text) override {
    if (id == IDC_STATUS) Record(text);
    CVantorDlg::SetDlgItemText(id, text);
  }
  std::vector<std::string> WorkerTexts() {
    std::lock_guard<std::mutex> lock(m_textsLock);
    return m_texts;
  }
  // What the last download found (the worker's thread hands it over at its end).
  void DownloadEnded(const DownloadFindings& found) override {
    {
      std::lock_guard<std::mutex> lock(m_textsLock);
      m_found = found;
    }
    CVantorDlg::DownloadEnded(found);
  }
  DownloadFindings Found() {
    std::lock_guard<std::mutex> lock(m_textsLock);
    return m_found;
  }
  DownloadFindings m_found;
  void Record(const char* text) {
    std::lock_guard<std::mutex> lock(m_textsLock);
    m_texts.emplace_back(text);
  }
  std::mutex m_textsLock;
  std::vector<std::string> m_texts;
  QWidget* Control(int id) const { return platform::qt::DialogControl(m_hWnd, id); }
  QWidget* Widget() const { return platform::qt::WidgetOf(m_hWnd); }
  std::string Text(int id) const {
    std::string text;
    GetDlgItemText(id, text);
    return text;
  }
  // As if typed: the control's text changes, the member does not.
  void Type(int id, const char* text) { CWnd::SetDlgItemText(id, text); }
  // Shown buttons get a real click; hidden ones their command, as the
  // platform delivers it.
  void Press(int id) {
    // Traffic goes to this machine only: a connect reads the IP edit.
    if (id == IDC_CONNECT && theApp.m_bComOpen.load() == 0 && theApp.m_bNetConnected.load() == 0 &&
        !IsWorkerActive()) {
      QVERIFY2(Text(IDC_IP_ADDR) == "127.0.0.1" || Text(IDC_IP_ADDR).find_first_not_of(' ') == std::string::npos,
               "connect pressed with an address off this machine");
    }
    auto* button = qobject_cast<QPushButton*>(Control(id));
    if (button != nullptr && button->isVisible()) {
      QTest::mouseClick(button, Qt::LeftButton);
    } else {
      QVERIFY(DispatchCommand(id, BN_CLICKED));
    }
    // A connect runs off the window's thread: wait for its end, as an
    // operator waits for the count to stop.
    if (id == IDC_CONNECT) QTRY_VERIFY_WITH_TIMEOUT(Control(IDC_CONNECT)->isEnabled(), kConnectLimitMs);
  }
  QComboBox* Combo(int id) const { return qobject_cast<QComboBox*>(Control(id)); }
  bool SelectPort(const char* name) {
    const int index = Combo(IDC_PORT_LIST)->findText(QString::fromUtf8(name));
    Combo(IDC_PORT_LIST)->setCurrentIndex(index);
    return index >= 0;
  }
  void ConnectTo(uint16_t port) {
    Type(IDC_IP_ADDR, "127.0.0.1");
    Type(IDC_NET_PORT, std::to_string(port).c_str());
    Press(IDC_CONNECT);
  }
};

// The faults of a bad link and a bad unit that a later round outlasts.
enum class RoundFault {
  kOneStall,          // one answer 1.5 s late
  kFourStalls,        // four in a row
  kRestart,           // the unit restarts into its application mid-image
  kConnectionDrops,   // TCP: the unit closes the connection mid-image
  kEraseRefusedOnce,  // the second erase range refused
  kExitAnswerLost,    // the exit's answer lost: the unit has left, nobody answers the repeats
  kDoubledIntoDeaf,   // an answer doubled into a unit deaf while it writes
  kPieceUnanswered,   // every attempt of one piece goes unanswered
  kReplug,            // serial: the adapter pulled mid-image and plugged in again
};

// 32 pieces a page, 32 pages: frame 300 falls in the middle of the image.
constexpr uint32_t kRoundImageBytes = 32 * 1024;

void ArmRoundFault(RoundFault fault, uint32_t exitFrame, sim::UnitConfig* c) {
  switch (fault) {
    case RoundFault::kOneStall: c->faults[sim::Fault::kLateAnswer] = sim::Trigger::AtFrames({100}); break;
    case RoundFault::kFourStalls:
      c->faults[sim::Fault::kLateAnswer] = sim::Trigger::AtFrames({100, 101, 102, 103});
      break;
    case RoundFault::kRestart: c->faults[sim::Fault::kResetToApp] = sim::Trigger::AtFrames({300}); break;
    case RoundFault::kConnectionDrops: c->faults[sim::Fault::kCloseLink] = sim::Trigger::AtFrames({300}); break;
    // Frames 1 the enter, 2 and 3 the probe's reads, 4 and 5 the erase's two ranges.
    case RoundFault::kEraseRefusedOnce: c->faults[sim::Fault::kFailErase] = sim::Trigger::AtFrames({5}); break;
    case RoundFault::kExitAnswerLost: c->faults[sim::Fault::kDropAnswer] = sim::Trigger::AtFrames({exitFrame}); break;
    case RoundFault::kDoubledIntoDeaf:
      c->faults[sim::Fault::kDoubleAnswer] = sim::Trigger::AtFrames({11});  // the fifth piece
      c->faults.doubleGapMs = 1;
      c->faults[sim::Fault::kDeafWhileBusy] = sim::Trigger::Always();
      c->timing.writeMs = 3;
      break;
    case RoundFault::kPieceUnanswered:
      c->faults[sim::Fault::kDropAnswer] = sim::Trigger::AtFrames({150, 151, 152});
      break;
    case RoundFault::kReplug: break;
  }
}

void SaveScreenshot(const Window& window, const char* name) {
  QDir().mkpath(QStringLiteral(LORVANE_SCREENSHOT_DIR));
  window.Widget()->grab().save(QStringLiteral(LORVANE_SCREENSHOT_DIR "/") + QString::fromLatin1(name));
}
}  // namespace

class VantorDlgTest : public QObject {
  Q_OBJECT

 public:
  VantorDlgTest() = default;

 private:
  QTemporaryDir m_ports;  // the port map: com links made by the tests
  QTemporaryDir m_files;

  std::string WriteImage(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = QFile::encodeName(m_files.filePath(QString::fromUtf8(name))).toStdString();
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return std::string();
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    return path;
  }
  // Picks the image, presses download and waits for the worker's end and for
  // the last updates it posted; the status text is then final.
  bool DownloadToEnd(Window& w, const char* name, const std::vector<uint8_t>& image) {
    g_nextPick = WriteImage(name, image);
    w.Press(IDC_SELECT_FILE);
    w.Press(IDC_DOWNLOAD);
    const bool ended = QTest::qWaitFor([] { return !IsWorkerActive(); }, kDownloadLimitMs);
    QCoreApplication::processEvents();
    return ended;
  }
  void ClearPortMap() {
    QDir dir(m_ports.path());
    for (const QString& name : dir.entryList(QDir::System | QDir::Files)) dir.remove(name);
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_ports.isValid() && m_files.isValid());
    qputenv("LORVANE_PORTS", QFile::encodeName(m_ports.path()));
    RegisterLorvaneResources();
    AfxSetMessageBoxHook(&RecordMessage);
    CFileDialog::s_pfnRunner = &PickFile;
  }

  void init() {
    g_messages.clear();
    g_messageTypes.clear();
    g_questionAnswer = IDNO;
    g_nextPick.clear();
    g_fileDialogRuns = 0;
    ClearPortMap();
  }

  // Whatever a test left running or open goes before the next one.
  void cleanup() {
    QVERIFY(StopDownloadWorker(kWorkerStopLimitMs));
    theFlow.CLls::Close();
    theApp.m_sock.Close();
    theApp.m_bComOpen.store(0);
    theApp.m_bNetConnected.store(0);
    g_strFilePath.clear();
    g_bFileSelected.store(0);
    g_nFileSize.store(0);
    theFlow.m_nStartAddr = 0;
    theFlow.m_nImageSize = 0;
  }

  void startState() {
    PtyUnit pty;
    QVERIFY(pty.Start(3));
    Window w;
    QVERIFY(w.Widget() != nullptr);
    SaveScreenshot(w, "window-start.png");
    QCOMPARE(w.Widget()->windowTitle(), QStringLiteral("QW-LORVANE_TOOL V2.0"));
    QCOMPARE(w.Text(IDC_STATUS), std::string());
    QCOMPARE(w.Text(IDC_PERCENT), std::string());
    QCOMPARE(w.Text(IDC_START_ADDR), std::string());
    QCOMPARE(w.Text(IDC_IMAGE_SIZE), std::string());
    QCOMPARE(w.Text(IDC_FILE_INFO), std::string("请先选择文件"));
    // No address is offered: one press of Enter must not reach a unit that
    // nobody typed in. The box shows a grey hint instead.
    QCOMPARE(w.Text(IDC_IP_ADDR), std::string());
    QCOMPARE(qobject_cast<QLineEdit*>(w.Control(IDC_IP_ADDR))->placeholderText(), QStringLiteral("设备 IP 地址"));
    QCOMPARE(w.Text(IDC_NET_PORT), std::string("8899"));
    QCOMPARE(w.Text(IDC_OPEN_SERIAL), std::string("打开串口"));
    QCOMPARE(w.Text(IDC_CONNECT), std::string("连接天线"));
    QCOMPARE(w.Combo(IDC_BAUD_LIST)->count(), 6);
    QCOMPARE(w.Combo(IDC_BAUD_LIST)->currentText(), QStringLiteral("57600"));
    QCOMPARE(w.Combo(IDC_PORT_LIST)->currentIndex(), 0);
    QVERIFY(w.Combo(IDC_PORT_LIST)->findText(QStringLiteral("COM3")) >= 0);
    QCOMPARE(w.m_progress.GetPos(), 0);
    QCOMPARE(theApp.m_bComOpen.load(), BYTE{0});
    QCOMPARE(theApp.m_bNetConnected.load(), BYTE{0});
    QVERIFY(g_strFilePath.empty());
    QCOMPARE(g_bFileSelected.load(), BYTE{0});
    QCOMPARE(g_bRunning.load(), BYTE{0});
    // The focus starts on the first tab stop.
    QCOMPARE(w.Widget()->focusWidget(), w.Control(IDC_OPEN_SERIAL));

    // 36 controls and the two lines added (image identity, job rate);
    // those created hidden stay hidden, the rest are shown.
    QCOMPARE(kVantorDialogTemplate.itemCount, size_t{38});
    QCOMPARE(w.Text(IDC_IMAGE_ID), std::string());
    QCOMPARE(w.Text(IDC_JOB_LINE), std::string());
    const std::vector<int> hiddenIds = {1013, 1015, 1012, 1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023};
    for (int id : hiddenIds) QVERIFY2(!w.Control(id)->isVisible(), qPrintable(QString::number(id)));
    int shown = 0;
    for (QWidget* child : w.Widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (child->isVisible()) ++shown;
    }
    QCOMPARE(shown, 21);
    // Icon 128 is the window's large and small icon.
    QVERIFY(w.m_hIcon != nullptr);
    QCOMPARE(w.GetIcon(TRUE), w.m_hIcon);
    QCOMPARE(w.GetIcon(FALSE), w.m_hIcon);
    QCOMPARE(w.Widget()->windowIcon().pixmap(128).size(), QSize(128, 128));
    QCOMPARE(w.DispatchQueryDragIcon(), static_cast<HCURSOR>(w.m_hIcon));
  }

  void noPortOpens() {
    // Dangling links for every number: none opens, and no /dev/ttyS* stands in.
    for (int n = 1; n <= sim::kMaxComNumber; ++n) {
      const QString link = m_ports.filePath(QStringLiteral("com%1").arg(n));
      QVERIFY(QFile::link(m_ports.filePath(QStringLiteral("gone")), link));
    }
    Window w;
    QCOMPARE(w.Combo(IDC_PORT_LIST)->count(), 0);
    w.Press(IDC_OPEN_SERIAL);
    QCOMPARE(w.Text(IDC_STATUS), std::string("打开串口失败"));
    QCOMPARE(w.Text(IDC_OPEN_SERIAL), std::string("打开串口"));
    QCOMPARE(theApp.m_bComOpen.load(), BYTE{0});
  }

  void moreThanTenPortsFillTheTableOnly() {
    PtyUnit pty;
    QVERIFY(pty.Start(1));
    for (int n = 2; n <= 12; ++n) {
      std::string link, error;
      QVERIFY(sim::LinkCom(n, pty.server.DevicePath(), &link, &error));
    }
    Window w;
    QCOMPARE(w.Combo(IDC_PORT_LIST)->count(), kPortTableSize);
    for (int i = 0; i < kPortTableSize; ++i) {
      QCOMPARE(w.Combo(IDC_PORT_LIST)->itemText(i), QStringLiteral("COM%1").arg(i + 1));
      QCOMPARE(int{g_portTable[i]}, i + 1);
    }
  }

  // The port list is probed again when it drops down: a port plugged in
  // later appears, the selection follows its port, a port held elsewhere is
  // marked busy, and a port unplugged goes.
  void portListIsLiveWhenDroppedDown() {
    PtyUnit com3;
    QVERIFY(com3.Start(3));
    Window w;
    QComboBox* list = w.Combo(IDC_PORT_LIST);
    // This machine's own ports may be listed too (COM1 for /dev/ttyS0).
    const int own = list->count() - 1;
    QVERIFY(w.SelectPort("COM3"));
    auto dropDown = [&] {
      list->showPopup();
      list->hidePopup();
    };
    auto find = [&](const char* text) { return list->findText(QString::fromUtf8(text)); };

    PtyUnit com2;
    QVERIFY(com2.Start(2));
    PtyUnit com5;
    QVERIFY(com5.Start(5));
    QCOMPARE(find("COM2"), -1);
    dropDown();
    QCOMPARE(list->count(), own + 3);
    // COM2 now comes before COM3: the selection follows its port.
    QVERIFY(find("COM2") >= 0 && find("COM2") < find("COM3"));
    QCOMPARE(list->currentText(), QStringLiteral("COM3"));
    QCOMPARE(int{g_portTable[list->currentIndex()]}, 3);
    QCOMPARE(int{g_portTable[find("COM5")]}, 5);

    // Another program holds COM5 (as an open port holds it).
    const int held = open(com5.server.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(held >= 0);
    QCOMPARE(flock(held, LOCK_EX | LOCK_NB), 0);
    dropDown();
    QCOMPARE(find("COM5"), -1);
    const int busy = find("COM5 (占用)");
    QVERIFY(busy >= 0);
    QCOMPARE(int{g_portTable[busy]}, 5);
    QCOMPARE(list->currentText(), QStringLiteral("COM3"));
    list->setCurrentIndex(busy);
    w.Press(IDC_OPEN_SERIAL);
    SaveScreenshot(w, "window-port-busy.png");
    QCOMPARE(w.Text(IDC_STATUS), std::string("打开串口失败"));
    close(held);

    // COM3 is unplugged: it goes, and the selection falls to the first item.
    QVERIFY(w.SelectPort("COM3"));
    sim::UnlinkCom(com3.link, com3.server.DevicePath());
    com3.link.clear();
    dropDown();
    QCOMPARE(find("COM3"), -1);
    QCOMPARE(list->count(), own + 2);
    QCOMPARE(list->currentIndex(), 0);

    // While the port is open the list stays as it was opened from.
    QVERIFY(w.SelectPort("COM5"));
    w.Press(IDC_OPEN_SERIAL);
    QCOMPARE(w.Text(IDC_STATUS), std::string("打开串口成功"));
    dropDown();
    QCOMPARE(list->currentText(), QStringLiteral("COM5"));
  }

  void serialLinkStates() {
    PtyUnit pty;
    QVERIFY(pty.Start(3));
    Window w;
    QVERIFY(w.SelectPort("COM3"));
    // "256000" has no rate of the table.
    w.Combo(IDC_BAUD_LIST)->setCurrentIndex(5);
    w.Press(IDC_OPEN_SERIAL);
    QCOMPARE(w.Text(IDC_STATUS), std::string("打开串口失败"));
    QCOMPARE(w.Text(IDC_OPEN_SERIAL), std::string("打开串口"));
    QCOMPARE(theApp.m_bComOpen.load(), BYTE{0});

    w.Combo(IDC_BAUD_LIST)->setCurrentIndex(4);
    w.Press(IDC_OPEN_SERIAL);
    QCOMPARE(w.Text(IDC_STATUS), std::string("打开串口成功"));
    QCOMPARE(w.Text(IDC_OPEN_SERIAL), std::string("关闭串口"));
    QCOMPARE(theApp.m_bComOpen.load(), BYTE{1});

    w.Press(IDC_CONNECT);
    QCOMPARE(w.Text(IDC_STATUS), std::string("请先关闭串口连接"));
    QCOMPARE(w.Text(IDC_CONNECT), std::string("连接天线"));
    QVERIFY(w.Control(IDC_CONNECT)->isEnabled());
    QCOMPARE(theApp.m_bNetConnected.load(), BYTE{0});

    w.Press(IDC_OPEN_SERIAL);
    QCOMPARE(w.Text(IDC_STATUS), std::string("串口已关闭"));
    QCOMPARE(w.Text(IDC_OPEN_SERIAL), std::string("打开串口"));
    QCOMPARE(theApp.m_bComOpen.load(), BYTE{0});
  }

  void tcpLinkStates() {
    TcpUnit tcp;
    QVERIFY(tcp.Start());
    Window w;
    // Nothing typed: the press (a click, or Enter on the focused button)
    // asks for an address and connects nowhere.
    w.Type(IDC_NET_PORT, std::to_string(tcp.server.Port()).c_str());
    auto* connect = qobject_cast<QPushButton*>(w.Control(IDC_CONNECT));
    w.Widget()->activateWindow();
    connect->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(connect->hasFocus(), kStepLimitMs);
    QTest::keyClick(connect, Qt::Key_Return);
    QCOMPARE(w.Text(IDC_STATUS), std::string("请输入设备 IP 地址"));
    w.Type(IDC_IP_ADDR, "  ");
    w.Press(IDC_CONNECT);
    QCOMPARE(w.Text(IDC_STATUS), std::string("请输入设备 IP 地址"));
    QCOMPARE(w.Text(IDC_CONNECT), std::string("连接天线"));
    QCOMPARE(theApp.m_bNetConnected.load(), BYTE{0});
    QVERIFY(!tcp.server.Connected());
    w.Type(IDC_IP_ADDR, "127.0.0.1");
    w.Type(IDC_NET_PORT, std::to_string(ClosedPort()).c_str());
    w.Press(IDC_CONNECT);
    // The window's own text first, then that the host refused and what to check.
    QCOMPARE(w.Text(IDC_STATUS), std::string("连接天线失败：对方拒绝连接，请检查端口号（默认 8899）和设备的网络服务"));
    QCOMPARE(w.Text(IDC_CONNECT), std::string("连接天线"));
    QVERIFY(w.Control(IDC_CONNECT)->isEnabled());
    QCOMPARE(theApp.m_bNetConnected.load(), BYTE{0});

    w.ConnectTo(tcp.server.Port());
    QCOMPARE(w.Text(IDC_STATUS), std::string("连接天线成功"));
    QCOMPARE(w.Text(IDC_CONNECT), std::string("断开连接"));
    QVERIFY(w.Control(IDC_CONNECT)->isEnabled());
    QCOMPARE(theApp.m_bNetConnected.load(), BYTE{1});
    QTRY_VERIFY_WITH_TIMEOUT(tcp.server.Connected(), kStepLimitMs);

    // A new address typed but not taken: the serial handler's write back
    // puts the last address taken back.
    w.Type(IDC_IP_ADDR, "10.1.2.3");
    w.Press(IDC_OPEN_SERIAL);
    QCOMPARE(w.Text(IDC_STATUS), std::string("请先关闭网络连接"));
    QCOMPARE(w.Text(IDC_IP_ADDR), std::string("127.0.0.1"));
    QCOMPARE(w.Text(IDC_OPEN_SERIAL), std::string("打开串口"));
    QCOMPARE(theApp.m_bComOpen.load(), BYTE{0});

    w.Press(IDC_CONNECT);
    QCOMPARE(w.Text(IDC_STATUS), std::string("断开连接成功"));
    QCOMPARE(w.Text(IDC_CONNECT), std::string("连接天线"));
    QCOMPARE(theApp.m_bNetConnected.load(), BYTE{0});

    // A port text that is not an integer: the message, then the last good port.
    w.Type(IDC_NET_PORT, "88a");
    w.Press(IDC_CONNECT);
    QCOMPARE(g_messages, std::vector<std::string>{"请输入一个整数。"});
    QCOMPARE(w.m_nNetPort, static_cast<int>(tcp.server.Port()));
    QCOMPARE(w.Text(IDC_STATUS), std::string("连接天线成功"));
    QCOMPARE(w.Text(IDC_NET_PORT), std::to_string(tcp.server.Port()));
  }

  // A host that takes no connection: its SYN is never answered because the
  // listener's queue is full. The window keeps painting and counting, the
  // controls that could start another link are disabled, and 终止 or the
  // close box ends the wait at once.
  void silentHostKeepsTheWindowAnswering_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("终止") << false;
    QTest::newRow("close box") << true;
  }
  void silentHostKeepsTheWindowAnswering() {
    QFETCH(bool, closeBox);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t length = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    QCOMPARE(listen(listener, 0), 0);
    // Fill the queue: these are never accepted, and later SYNs are dropped.
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
      fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
      ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    // Until the first filler's connect completes: the queue is then full,
    // and the second's SYN (like the window's) is dropped.
    pollfd ready{fillers[0], POLLOUT, 0};
    QCOMPARE(poll(&ready, 1, kStepLimitMs), 1);

    Window w;
    w.Type(IDC_IP_ADDR, "127.0.0.1");
    w.Type(IDC_NET_PORT, std::to_string(ntohs(addr.sin_port)).c_str());
    QTest::mouseClick(w.Control(IDC_CONNECT), Qt::LeftButton);
    for (int id : {IDC_CONNECT, IDC_OPEN_SERIAL, IDC_IP_ADDR, IDC_NET_PORT, IDC_PORT_LIST, IDC_BAUD_LIST}) {
      QVERIFY2(!w.Control(id)->isEnabled(), qPrintable(QString::number(id)));
    }
    QVERIFY(w.Control(IDC_ABORT)->isEnabled());
    // The count goes on while the event loop runs: the window's thread is free.
    const std::string at5 = "正在连接 127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "... 5 秒（最长 21 秒，终止可取消）";
    QTRY_COMPARE_WITH_TIMEOUT(w.Text(IDC_STATUS), at5, 10000);
    SaveScreenshot(w, closeBox ? "window-connecting-5s-close.png" : "window-connecting-5s.png");
    QVERIFY(theApp.m_bNetConnected.load() == 0);
    if (closeBox) {
      w.Widget()->close();
      QCOMPARE(w.GetModalResult(), IDCANCEL);
      QVERIFY(!w.Widget()->isVisible());
    } else {
      w.Press(IDC_ABORT);
      QCOMPARE(w.Text(IDC_STATUS), std::string("已取消连接"));
      for (int id : {IDC_CONNECT, IDC_OPEN_SERIAL, IDC_IP_ADDR, IDC_NET_PORT}) QVERIFY(w.Control(id)->isEnabled());
      QCOMPARE(w.Text(IDC_CONNECT), std::string("连接天线"));
      // The count stopped with the cancel.
      QTest::qWait(1500);
      QCOMPARE(w.Text(IDC_STATUS), std::string("已取消连接"));
    }
    QCOMPARE(theApp.m_bNetConnected.load(), BYTE{0});
    QVERIFY(!theApp.m_sock.IsOpen());
    for (int filler : fillers) close(filler);
    close(listener);
  }

  // A unit that never answers the wake-up: the status counts the seconds.
  void handshakeWaitCounts() {
    sim::UnitConfig config;
    config.faults[sim::Fault::kDropAnswer] = sim::Trigger::Always();
    TcpUnit tcp(config);
    QVERIFY(tcp.Start());
    Window w;
    w.ConnectTo(tcp.server.Port());
    g_nextPick = WriteImage("silent.bin", RandomImage(2048, 12));
    w.Press(IDC_SELECT_FILE);
    w.Press(IDC_DOWNLOAD);
    QTRY_COMPARE_WITH_TIMEOUT(w.Text(IDC_STATUS), std::string("正在唤醒 Bootloader... 2 秒"), 10000);
    SaveScreenshot(w, "window-handshake-wait.png");
    w.Press(IDC_ABORT);
    QVERIFY(WaitForWorker(kWorkerStopLimitMs));
    QCoreApplication::processEvents();
    QCOMPARE(w.Text(IDC_STATUS), std::string("已终止..."));
  }

  void downloadRefusals() {
    Window w;
    w.Press(IDC_DOWNLOAD);
    QCOMPARE(w.Text(IDC_STATUS), std::string("请先连接天线!"));
    g_nextPick = WriteImage("fw.bin", RandomImage(100, 1));
    w.Press(IDC_SELECT_FILE);
    w.Press(IDC_DOWNLOAD);
    QCOMPARE(w.Text(IDC_STATUS), std::string("请先连接天线!"));
    QCOMPARE(g_bRunning.load(), BYTE{0});

    TcpUnit tcp;
    QVERIFY(tcp.Start());
    g_strFilePath.clear();
    w.ConnectTo(tcp.server.Port());
    w.Press(IDC_DOWNLOAD);
    QCOMPARE(w.Text(IDC_STATUS), std::string("请先选择下载文件!"));
    QVERIFY(!IsWorkerActive());

    // Abort with nothing running: its text and nothing else.
    w.Press(IDC_ABORT);
    QCOMPARE(w.Text(IDC_STATUS), std::string("已终止..."));
    QCOMPARE(theApp.m_bNetConnected.load(), BYTE{1});
  }

  void fileChoice_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("bin") << "fw.bin" << true;
    // Windows lists it under *.bin: file names there ignore case.
    QTest::newRow("upper-case BIN") << "FW.BIN" << true;
    QTest::newRow("mixed-case Bin") << "fw.Bin" << true;
    QTest::newRow("hex") << "fw.hex" << false;
    QTest::newRow("bin inside the name") << "fw.bin.txt" << false;
  }
  void fileChoice() {
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    TcpUnit tcp;
    QVERIFY(tcp.Start());
    Window w;
    w.ConnectTo(tcp.server.Port());
    const std::vector<uint8_t> bytes = RandomImage(1000, 2);
    g_nextPick = WriteImage(name.toUtf8().constData(), bytes);
    w.Press(IDC_SELECT_FILE);
    QCOMPARE(g_fileDialogRuns, 1);
    QCOMPARE(g_seenFilters.size(), size_t{2});
    QCOMPARE(g_seenFilters[0].description, std::string("BIN Files(*.bin)"));
    QCOMPARE(g_seenFilters[1].pattern, std::string("*.hex"));
    QCOMPARE(g_seenFlags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);

    const std::string shown = g_nextPick + ",1000字节";
    QCOMPARE(w.Text(IDC_FILE_INFO), shown);
    QCOMPARE(g_nFileSize.load(), 1000);
    QCOMPARE(g_bFileSelected.load(), BYTE{1});
    if (accepted) {
      QCOMPARE(w.Text(IDC_STATUS), shown);
      QCOMPARE(w.Text(IDC_IMAGE_SIZE), std::string("1000 byte"));
      QCOMPARE(w.Text(IDC_START_ADDR), std::string("0x08004000"));
      QCOMPARE(g_strFilePath, g_nextPick);
      QCOMPARE(theFlow.m_nStartAddr, DWORD{0x08004000});
      QCOMPARE(theFlow.m_nImageSize, DWORD{1000});
      // 1000 bytes: the erase asks for one page; the digest's first 16
      // digits in the label, all 64 in its tooltip.
      const std::string digest = Sha256Hex(bytes.data(), bytes.size());
      QCOMPARE(w.Text(IDC_IMAGE_ID), "1 页  SHA-256 " + digest.substr(0, 16));
      QCOMPARE(w.GetDlgItem(IDC_IMAGE_ID)->GetToolTip(), "SHA-256 " + digest);
      QCOMPARE(w.Control(IDC_IMAGE_ID)->toolTip(), QString::fromStdString("SHA-256 " + digest));
      SaveScreenshot(w, ("window-image-chosen-" + name.toStdString() + ".png").c_str());
    } else {
      QCOMPARE(w.Text(IDC_STATUS), std::string("暂不支持该文件类型"));
      QVERIFY(g_strFilePath.empty());
      QCOMPARE(w.Text(IDC_IMAGE_SIZE), std::string());
      QCOMPARE(theFlow.m_nImageSize, DWORD{0});
      w.Press(IDC_DOWNLOAD);
      QCOMPARE(w.Text(IDC_STATUS), std::string("请先选择下载文件!"));
    }
  }

  // What the download would refuse is refused when chosen, and nothing of
  // the file chosen before stays on show.
  void imagesTheDownloadRefusesAreRefusedWhenChosen_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("empty") << 0 << QString::fromUtf8("下载文件为空，请重新选择");
    QTest::newRow("one byte too large") << static_cast<int>(kMaxImageSize + 1)
                                        << QString::fromUtf8("文件过大，不能超过261119字节");
  }
  void imagesTheDownloadRefusesAreRefusedWhenChosen() {
    QFETCH(int, size);
    QFETCH(QString, refusal);
    Window w;
    g_nextPick = WriteImage("good.bin", RandomImage(5000, 9));
    w.Press(IDC_SELECT_FILE);
    QCOMPARE(w.Text(IDC_IMAGE_SIZE), std::string("5000 byte"));
    QVERIFY(w.Text(IDC_IMAGE_ID).rfind("5 页  SHA-256 ", 0) == 0);

    g_nextPick = WriteImage("bad.bin", RandomImage(static_cast<size_t>(size), 10));
    w.Press(IDC_SELECT_FILE);
    QCOMPARE(QString::fromStdString(w.Text(IDC_STATUS)), refusal);
    QVERIFY(g_strFilePath.empty());
    QCOMPARE(w.Text(IDC_IMAGE_SIZE), std::string());
    QCOMPARE(w.Text(IDC_IMAGE_ID), std::string());
    QCOMPARE(w.GetDlgItem(IDC_IMAGE_ID)->GetToolTip(), std::string());
    SaveScreenshot(w, size == 0 ? "window-image-refused-empty.png" : "window-image-refused-large.png");
    TcpUnit tcp;
    QVERIFY(tcp.Start());
    w.ConnectTo(tcp.server.Port());
    w.Press(IDC_DOWNLOAD);
    QCOMPARE(w.Text(IDC_STATUS), std::string("请先选择下载文件!"));
    QCOMPARE(tcp.unit.GetCounters().framesHandled, 0u);
  }

  void fileChoiceCancelledOrGone() {
    Window w;
    const std::string first = WriteImage("first.bin", RandomImage(64, 3));
    g_nextPick = first;
    w.Press(IDC_SELECT_FILE);
    const std::string firstInfo = w.Text(IDC_FILE_INFO);

    g_nextPick.clear();
    w.Press(IDC_SELECT_FILE);
    QCOMPARE(g_fileDialogRuns, 2);
    QCOMPARE(w.Text(IDC_FILE_INFO), firstInfo);
    QCOMPARE(g_strFilePath, first);

    // A name typed into the dialog that does not exist: refused, nothing to download.
    g_nextPick = QFile::encodeName(m_files.filePath(QStringLiteral("missing.bin"))).toStdString();
    w.Press(IDC_SELECT_FILE);
    QCOMPARE(w.Text(IDC_STATUS), "找不到文件 " + g_nextPick + "，请重新选择");
    QVERIFY(g_strFilePath.empty());
    QCOMPARE(w.Text(IDC_FILE_INFO), firstInfo);
    QCOMPARE(g_nFileSize.load(), 64);
  }

  void downloadOverTcp() {
    TcpUnit tcp;
    QVERIFY(tcp.Start());
    Window w;
    w.ConnectTo(tcp.server.Port());
    QCOMPARE(w.Text(IDC_STATUS), std::string("连接天线成功"));
    const std::vector<uint8_t> image = RandomImage(3000, 4);
    g_nextPick = WriteImage("tcp.bin", image);
    w.Press(IDC_SELECT_FILE);
    w.Press(IDC_DOWNLOAD);
    QCOMPARE(w.Text(IDC_STATUS), std::string("下载中..."));
    QTRY_COMPARE_WITH_TIMEOUT(w.Text(IDC_STATUS), std::string("Download Complete!"), kDownloadLimitMs);
    QCOMPARE(w.Text(IDC_PERCENT), std::string(" 100%"));
    // Each step named, in order; the window's own texts among them.
    const std::vector<std::string> steps = {"正在唤醒 Bootloader...", "正在擦除...", "下载中...",
                                            "Write finished!", "Verifying...", "正在写入信息记录...",
                                            "正在退出 Bootloader...", "Download Complete!"};
    const std::vector<std::string> seen = w.WorkerTexts();
    auto at = seen.begin();
    for (const std::string& step : steps) {
      at = std::find(at, seen.end(), step);
      QVERIFY2(at != seen.end(), step.c_str());
    }
    // The job line ends with the read-back done: nothing left.
    QVERIFY2(w.Text(IDC_JOB_LINE).find("KB/s，剩余约 0 秒") != std::string::npos, w.Text(IDC_JOB_LINE).c_str());
    QCOMPARE(w.m_progress.GetPos(), 100);
    QTRY_VERIFY_WITH_TIMEOUT(!IsWorkerActive(), kStepLimitMs);
    QCOMPARE(g_bRunning.load(), BYTE{0});
    QCOMPARE(tcp.unit.ReadFlash(0x08004000, 3000), image);
    QCOMPARE(tcp.unit.ReadFlash(0x08003000, 8), Le32Pair(0x08004000, 3000));
    SaveScreenshot(w, "window-after-download-tcp.png");
  }

  // An image linked for the start of the flash: the window asks, "No" is
  // the default and takes nothing; "Yes" takes it and it is downloaded.
  void anImageThatIsNoFirmwareIsTakenOnlyAfterYes() {
    TcpUnit tcp;
    QVERIFY(tcp.Start());
    Window w;
    w.Widget()->show();
    w.ConnectTo(tcp.server.Port());
    std::vector<uint8_t> image = RandomImage(2000, 9);
    const std::vector<uint8_t> linkedLow = {0xC1, 0x01, 0x00, 0x08};  // reset vector 0x080001C1
    std::copy(linkedLow.begin(), linkedLow.end(), image.begin() + 4);
    const std::string path = WriteImage("low.bin", image);
    AfxSetMessageBoxHook(nullptr);
    BoxSeen no;
    g_nextPick = path;
    AnswerBox(&no, QMessageBox::No, "window-image-not-firmware.png");
    w.Press(IDC_SELECT_FILE);
    QVERIFY(no.shown);
    QVERIFY(no.noIsDefault);
    QVERIFY2(no.text.contains(QStringLiteral("the reset vector 0x080001C1 points below 0x08004000")),
             qPrintable(no.text));
    QCOMPARE(w.Text(IDC_STATUS), std::string("所选文件不像本设备的固件，未选择"));
    QVERIFY(g_strFilePath.empty());
    w.Press(IDC_DOWNLOAD);
    QCOMPARE(w.Text(IDC_STATUS), std::string("请先选择下载文件!"));
    QCOMPARE(tcp.unit.GetCounters().framesHandled, 0u);

    BoxSeen yes;
    AnswerBox(&yes, QMessageBox::Yes, "window-image-not-firmware-yes.png");
    w.Press(IDC_SELECT_FILE);
    AfxSetMessageBoxHook(&RecordMessage);
    QVERIFY(yes.shown);
    QCOMPARE(g_strFilePath, path);
    w.Press(IDC_DOWNLOAD);
    QTRY_COMPARE_WITH_TIMEOUT(w.Text(IDC_STATUS), std::string("Download Complete!"), kDownloadLimitMs);
    QCOMPARE(tcp.unit.ReadFlash(0x08004000, 2000), image);
    SaveScreenshot(w, "window-image-not-firmware-downloaded.png");

    // Firmware is taken without a question.
    g_nextPick = WriteImage("good.bin", RandomImage(500, 10));
    w.Press(IDC_SELECT_FILE);
    QCOMPARE(g_strFilePath, g_nextPick);
    QVERIFY(g_messages.empty());
  }

  void downloadOverSerial() {
    PtyUnit pty;
    QVERIFY(pty.Start(7));
    Window w;
    QVERIFY(w.SelectPort("COM7"));
    w.Press(IDC_OPEN_SERIAL);
    QCOMPARE(w.Text(IDC_STATUS), std::string("打开串口成功"));
    const std::vector<uint8_t> image = RandomImage(2500, 5);
    g_nextPick = WriteImage("serial.bin", image);
    w.Press(IDC_SELECT_FILE);
    w.Press(IDC_DOWNLOAD);
    QTRY_COMPARE_WITH_TIMEOUT(w.Text(IDC_STATUS), std::string("Download Complete!"), kDownloadLimitMs);
    QCOMPARE(w.Text(IDC_PERCENT), std::string(" 100%"));
    QCOMPARE(w.m_progress.GetPos(), 100);
    QCOMPARE(pty.unit.ReadFlash(0x08004000, 2500), image);
    QCOMPARE(pty.unit.ReadFlash(0x08003000, 8), Le32Pair(0x08004000, 2500));
    SaveScreenshot(w, "window-after-download-serial.png");
  }

  // A piece sent twice and answered late twice, then the next piece lost:
  // the extra answer may confirm the lost piece. How it ends depends on when
  // the late answers land, so the window may show success only when the
  // image and its record are both in flash, and a failure leaves no record
  // over an image that is not there.
  void lateAnswersThenALostPieceNeverShowSuccessFalsely() {
    sim::UnitConfig config;
    // After the enter, the probe's two reads and the erase: the second piece.
    config.faults[sim::Fault::kLateAnswer] = sim::Trigger::AtFrames({7, 8});
    config.faults.lateMs = 300;
    config.faults[sim::Fault::kDropRequest] = sim::Trigger::AtFrames({9});
    TcpUnit tcp(config);
    QVERIFY(tcp.Start());
    Window w;
    w.ConnectTo(tcp.server.Port());
    const std::vector<uint8_t> image = RandomImage(1024, 6);
    QVERIFY(DownloadToEnd(w, "unclean.bin", image));
    const bool imageThere = tcp.unit.ReadFlash(0x08004000, 1024) == image;
    const std::vector<uint8_t> record = tcp.unit.ReadFlash(0x08003000, 8);
    const bool recordRight = record == Le32Pair(0x08004000, 1024);
    const std::string shown = w.Text(IDC_STATUS);
    if (shown.rfind("Download Complete!", 0) == 0) {
      QVERIFY2(imageThere && recordRight, "success shown, but the image or its record is not in flash");
    } else {
      QVERIFY2(record == std::vector<uint8_t>(8, 0xFF) || (recordRight && imageThere), shown.c_str());
    }
  }

  // A lost answer makes the link unclean; the unit stores one byte wrong
  // without saying so, each time that piece is written. The read-back
  // finds it in each of the three rounds: the window names that byte, and
  // the unit gets no record.
  void uncleanLinkShowsTheWrongByteInsteadOfSuccess() {
    constexpr uint32_t kWrongAt = 0x08004045;
    sim::UnitConfig config;
    // Frames 1 enter, 2 and 3 the probe's reads, 4 erase, 6 the piece at 0x08004040.
    config.faults[sim::Fault::kBadStore] = sim::Trigger::Always();
    config.faults.badStoreAddr = kWrongAt;
    config.faults[sim::Fault::kDropAnswer] = sim::Trigger::AtFrames({8});
    TcpUnit tcp(config);
    QVERIFY(tcp.Start());
    Window w;
    w.ConnectTo(tcp.server.Port());
    const std::vector<uint8_t> image = RandomImage(1024, 6);
    QVERIFY(DownloadToEnd(w, "unclean.bin", image));
    const uint8_t wrote = image[kWrongAt - 0x08004000];
    char expected[64];
    std::snprintf(expected, sizeof expected, "Verify Error at 0x%08X: wrote %02X, read %02X", kWrongAt, wrote,
                  wrote ^ 0x01);
    QCOMPARE(QString::fromStdString(w.Text(IDC_STATUS)), QString::fromLatin1(expected) + QString::fromUtf8("（共 3 轮）"));
    QCOMPARE(tcp.unit.ReadFlash(0x08003000, 8), std::vector<uint8_t>(8, 0xFF));
    SaveScreenshot(w, "window-unclean-link.png");
  }

  // A write the unit confirmed but never stored, on a clean link: the
  // read-back that every download makes finds the hole, so the window never
  // shows success, and the bar runs once more while "Verifying..." stands.
  void writeNotStoredIsFoundByTheReadBackWhileTheBarMoves() {
    constexpr uint32_t kHoleAt = 0x08004000 + 2000;
    sim::UnitConfig config;
    config.faults[sim::Fault::kLoseStore] = sim::Trigger::Always();
    config.faults.loseStoreAddr = kHoleAt;
    TcpUnit tcp(config);
    QVERIFY(tcp.Start());
    Window w;
    w.ConnectTo(tcp.server.Port());
    auto* bar = qobject_cast<QProgressBar*>(w.Control(IDC_PROGRESS));
    QVERIFY(bar != nullptr);
    // The worker's updates reach the window in order, so each move of the
    // bar sees the status text that was set before it.
    std::vector<int> whileVerifying;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
      if (w.Text(IDC_STATUS) == "Verifying...") whileVerifying.push_back(value);
    });
    const std::vector<uint8_t> image = RandomImage(3000, 7);
    QVERIFY(DownloadToEnd(w, "hole.bin", image));
    const std::string shown = w.Text(IDC_STATUS);
    QVERIFY2(shown.rfind("Verify Error at 0x0800", 0) == 0, shown.c_str());
    QCOMPARE(tcp.unit.ReadFlash(0x08003000, 8), std::vector<uint8_t>(8, 0xFF));
    QVERIFY2(whileVerifying.size() >= 10, "the bar stood still during the read-back");
    QCOMPARE(whileVerifying.front(), 0);
    QVERIFY(std::is_sorted(whileVerifying.begin(), whileVerifying.end()));
    QVERIFY(whileVerifying.back() >= 50 && whileVerifying.back() < 100);
    SaveScreenshot(w, "window-write-not-stored.png");
  }

  // A large image on a unit that erases 40 ms a page: the erase goes out
  // in ranges, each within one attempt, and the bar moves with them before
  // the first piece, while "下载中..." stands; the download completes.
  void slowLargeEraseMovesTheBarRangeByRange() {
    constexpr uint32_t kBytes = 40 * 1024;  // 41 pages: ranges of 16, 16 and 9
    sim::UnitConfig config;
    config.timing.eraseMsPerPage = 40;
    TcpUnit tcp(config);
    QVERIFY(tcp.Start());
    Window w;
    w.ConnectTo(tcp.server.Port());
    auto* bar = qobject_cast<QProgressBar*>(w.Control(IDC_PROGRESS));
    QVERIFY(bar != nullptr);
    // The updates reach the window in order: the erase's, then the pieces'
    // from 0 again.
    std::vector<int> moves;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
      moves.push_back(value);
      // Once the percent label that follows the bar is set too.
      if (moves.size() == 2) QTimer::singleShot(0, [&w] { SaveScreenshot(w, "window-slow-erase.png"); });
    });
    const std::vector<uint8_t> image = RandomImage(kBytes, 8);
    QVERIFY(DownloadToEnd(w, "large.bin", image));
    QCOMPARE(w.Text(IDC_STATUS), std::string("Download Complete!"));
    QCOMPARE(tcp.unit.ReadFlash(0x08004000, kBytes), image);
    QCOMPARE(tcp.unit.ReadFlash(0x08003000, 8), Le32Pair(0x08004000, kBytes));
    QVERIFY(moves.size() > 4);
    QCOMPARE(std::vector<int>(moves.begin(), moves.begin() + 3), (std::vector<int>{16 * 100 / 41, 32 * 100 / 41, 100}));
    QVERIFY2(moves[3] < 10, "the pieces start the bar again from the beginning");
  }

  // An empty image would leave the unit erased with a record of nothing:
  // refused with a text, nothing sent. A record the unit refuses (in every
  // round) must not leave "Write finished!" under a full bar: the label
  // says the unit will not start the image.
  void emptyImageAndRefusedRecordSayWhatTheyMean() {
    sim::UnitConfig refuseRecord;
    refuseRecord.faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
    refuseRecord.faults.failWriteAddr = 0x08003000;
    TcpUnit tcp(refuseRecord);
    QVERIFY(tcp.Start());
    Window w;
    w.ConnectTo(tcp.server.Port());

    g_nextPick = WriteImage("empty.bin", {});
    w.Press(IDC_SELECT_FILE);
    QCOMPARE(w.Text(IDC_STATUS), std::string("下载文件为空，请重新选择"));
    w.Press(IDC_DOWNLOAD);
    QCOMPARE(w.Text(IDC_STATUS), std::string("请先选择下载文件!"));
    QVERIFY(!IsWorkerActive());
    QCOMPARE(tcp.unit.GetCounters().framesHandled, 0u);

    const std::vector<uint8_t> image = RandomImage(700, 8);
    QVERIFY(DownloadToEnd(w, "record.bin", image));
    QCOMPARE(QString::fromStdString(w.Text(IDC_STATUS)),
             QString::fromUtf8("Record Error: download again, the unit will not start it：设备拒绝写入信息记录，请重新下载（共 3 轮）"));
    QCOMPARE(w.m_progress.GetPos(), 100);
    QCOMPARE(tcp.unit.ReadFlash(0x08004000, 700), image);
    QCOMPARE(tcp.unit.GetCounters().framesByCode[0x35], 0u);
    SaveScreenshot(w, "window-record-refused.png");
  }

  // The command-line tool writes only what differs; the window keeps the
  // whole download: a unit that holds the image already is erased and
  // written all the same.
  void aUnitHoldingTheImageIsErasedAndWrittenWhole() {
    TcpUnit tcp;
    QVERIFY(tcp.Start());
    const std::vector<uint8_t> image = RandomImage(3000, 12);
    QVERIFY(tcp.unit.PokeFlash(0x08004000, image));
    QVERIFY(tcp.unit.PokeFlash(0x08003000, Le32Pair(0x08004000, 3000)));
    Window w;
    w.ConnectTo(tcp.server.Port());
    QVERIFY(DownloadToEnd(w, "held.bin", image));
    QCOMPARE(w.Text(IDC_STATUS), std::string("Download Complete!"));
    QCOMPARE(tcp.unit.ReadFlash(0x08004000, 3000), image);
    const sim::Counters counts = tcp.unit.GetCounters();
    QCOMPARE(counts.framesByCode[0x31], 1u);
    // 47 pieces of 64 bytes and the record.
    QCOMPARE(counts.framesByCode[0x32], 48u);
    SaveScreenshot(w, "window-held-image.png");
  }

  // Each failure: the worker's own text first, then the reason and the next
  // step, telling a refusal from no answer and from a dropped link.
  void failuresSayWhyAndWhatNext_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("expected");
    // A unit that refuses in every round: each of the three rounds fails
    // there, and the words say so.
    QTest::newRow("erase refused") << 0
                                   << QString::fromUtf8("擦除错误：设备拒绝擦除（0x08004000），请重新下载（共 3 轮）");
    QTest::newRow("piece refused")
        << 1 << QString::fromUtf8("Write Error!：设备拒绝写入（0x08004400），请重新下载（共 3 轮）");
    // Every handshake goes unanswered and nothing at all comes back.
    QTest::newRow("never answered") << 4 << QString::fromUtf8("请检查连线：设备没有应答，请检查线缆、电源和波特率");
  }
  void failuresSayWhyAndWhatNext() {
    QFETCH(int, fault);
    QFETCH(QString, expected);
    sim::UnitConfig config;
    switch (fault) {
      case 0: config.faults[sim::Fault::kFailErase] = sim::Trigger::Always(); break;
      case 1:
        config.faults[sim::Fault::kFailWrite] = sim::Trigger::Always();
        config.faults.failWriteAddr = 0x08004400;
        break;
      default: config.faults[sim::Fault::kDropAnswer] = sim::Trigger::Always(); break;
    }
    TcpUnit tcp(config);
    QVERIFY(tcp.Start());
    Window w;
    w.ConnectTo(tcp.server.Port());
    QVERIFY(DownloadToEnd(w, "fails.bin", RandomImage(4096, 11)));
    QCOMPARE(QString::fromStdString(w.Text(IDC_STATUS)), expected);
    QVERIFY(w.Found().rounds.back().ended != RoundStep::kComplete);
    QCOMPARE(tcp.unit.ReadFlash(0x08003000, 8), std::vector<uint8_t>(8, 0xFF));
    SaveScreenshot(w, ("window-failure-" + std::string(QTest::currentDataTag()) + ".png").c_str());
  }

  // Every fault of a bad link or unit that the command-line tool outlasts
  // completes in the window too: the worker opens the link again by the
  // settings the window opened it with and goes on from the first page not
  // known good, while the status names the round and where it goes on
  // from; the final words say how many rounds it took. Judged by the
  // unit's flash and record.
  void badLinksCompleteInALaterRound_data() {
    QTest::addColumn<bool>("serial");
    QTest::addColumn<int>("fault");
    const struct {
      const char* name;
      RoundFault fault;
      bool tcp, serial;
    } rows[] = {
        {"one stall", RoundFault::kOneStall, true, true},
        {"four stalls in a row", RoundFault::kFourStalls, true, true},
        {"restart mid-image", RoundFault::kRestart, true, true},
        {"connection drops mid-image", RoundFault::kConnectionDrops, true, false},
        {"erase refused once", RoundFault::kEraseRefusedOnce, true, true},
        {"exit answer lost", RoundFault::kExitAnswerLost, true, true},
        {"doubled answer into a deaf unit", RoundFault::kDoubledIntoDeaf, true, true},
        {"piece unanswered", RoundFault::kPieceUnanswered, true, true},
        {"adapter re-plugged", RoundFault::kReplug, false, true},
    };
    for (const auto& row : rows) {
      if (row.tcp) QTest::newRow((std::string("tcp ") + row.name).c_str()) << false << static_cast<int>(row.fault);
      if (row.serial) {
        QTest::newRow((std::string("serial ") + row.name).c_str()) << true << static_cast<int>(row.fault);
      }
    }
  }
  void badLinksCompleteInALaterRound() {
    QFETCH(bool, serial);
    QFETCH(int, fault);
    const auto kind = static_cast<RoundFault>(fault);
    const std::vector<uint8_t> image = RandomImage(kRoundImageBytes, 21);
    const std::string tag = QTest::currentDataTag();
    std::string shotName = "window-round-" + tag + ".png";
    std::replace(shotName.begin(), shotName.end(), ' ', '-');
    // The exit is a clean download's last frame.
    uint32_t exitFrame = 0;
    if (kind == RoundFault::kExitAnswerLost) {
      TcpUnit clean;
      QVERIFY(clean.Start());
      Window w;
      w.ConnectTo(clean.server.Port());
      QVERIFY(DownloadToEnd(w, "clean.bin", image));
      QCOMPARE(w.Text(IDC_STATUS), std::string("Download Complete!"));
      exitFrame = clean.unit.GetCounters().framesHandled;
      QCOMPARE(clean.unit.GetCounters().framesByCode[0x35], 1u);
      w.Press(IDC_CONNECT);
    }
    sim::UnitConfig config;
    ArmRoundFault(kind, exitFrame, &config);
    TcpUnit tcp(config);
    PtyUnit pty(config);
    QVERIFY(serial ? pty.Start(4) : tcp.Start());
    Window w;
    if (serial) {
      QVERIFY(w.SelectPort("COM4"));
      w.Press(IDC_OPEN_SERIAL);
      QCOMPARE(w.Text(IDC_STATUS), std::string("打开串口成功"));
    } else {
      w.ConnectTo(tcp.server.Port());
      QCOMPARE(w.Text(IDC_STATUS), std::string("连接天线成功"));
    }
    sim::Unit& unit = serial ? pty.unit : tcp.unit;
    // The adapter's second plug-in: the same unit behind a new terminal, as COM4 again.
    sim::PtyServer replugged(pty.unit);
    std::string replugLink;
    bool pulled = false;
    g_nextPick = WriteImage("rounds.bin", image);
    w.Press(IDC_SELECT_FILE);
    w.Press(IDC_DOWNLOAD);
    std::string roundText;
    QElapsedTimer clock;
    clock.start();
    while (IsWorkerActive() && clock.elapsed() < kDownloadLimitMs) {
      QTest::qWait(5);
      const std::string shown = w.Text(IDC_STATUS);
      if (roundText.empty() && shown.rfind("第 2 轮，从 0x", 0) == 0) {
        roundText = shown;
        SaveScreenshot(w, shotName.c_str());
      }
      if (kind == RoundFault::kReplug && !pulled && w.m_progress.GetPos() >= 30 && shown == "下载中...") {
        pulled = true;
        pty.server.Stop();
        sim::UnlinkCom(pty.link, pty.server.DevicePath());
        pty.link.clear();
        // Plugged in again once the tool found the adapter gone and began
        // to open the port again.
        QVERIFY(QTest::qWaitFor([&] { return w.Text(IDC_STATUS).rfind("第 2 轮，从 0x", 0) == 0; }, kDownloadLimitMs));
        std::string error;
        QVERIFY2(replugged.Start(0, &error) && sim::LinkCom(4, replugged.DevicePath(), &replugLink, &error),
                 error.c_str());
      }
    }
    QVERIFY(!IsWorkerActive());
    QCoreApplication::processEvents();
    if (!replugLink.empty()) sim::UnlinkCom(replugLink, replugged.DevicePath());
    const DownloadFindings found = w.Found();
    const QString shown = QString::fromStdString(w.Text(IDC_STATUS));
    QCOMPARE(unit.ReadFlash(0x08004000, kRoundImageBytes), image);
    QCOMPARE(unit.ReadFlash(0x08003000, 8), Le32Pair(0x08004000, kRoundImageBytes));
    QVERIFY(!found.rounds.empty() && found.rounds.size() <= 3);
    QVERIFY(found.rounds.back().ended == RoundStep::kComplete);
    // Whether the doubled answer costs a round depends on when the copy
    // meets the next piece; every other fault ends the first round.
    if (kind == RoundFault::kDoubledIntoDeaf && found.rounds.size() == 1) {
      QCOMPARE(shown, QString::fromUtf8("Download Complete!"));
      return;
    }
    QVERIFY2(found.rounds.size() >= 2, qPrintable(shown));
    QCOMPARE(shown, QString::fromUtf8("Download Complete!（共 %1 轮）").arg(found.rounds.size()));
    // Round 2 said where it went on from: a page of the image's, or its end
    // when nothing was left to write.
    char from[40];
    std::snprintf(from, sizeof from, "第 2 轮，从 0x%08X 继续", static_cast<unsigned>(found.rounds[1].fromAddress));
    QVERIFY2(roundText.rfind(from, 0) == 0, roundText.c_str());
    QCOMPARE(found.rounds[1].fromAddress % 1024, 0u);
    QVERIFY(found.rounds[1].fromAddress >= 0x08004000 && found.rounds[1].fromAddress <= 0x08004000 + kRoundImageBytes);
    // The link the rounds reopened is up, and its button says so.
    QCOMPARE(w.Text(serial ? IDC_OPEN_SERIAL : IDC_CONNECT), std::string(serial ? "关闭串口" : "断开连接"));
    if (kind == RoundFault::kReplug) QVERIFY(pulled);
  }

  // The link drops mid-image and does not come back (the unit's end is
  // gone). 终止 or the quit question's Yes, pressed while the worker tries
  // to open the link again, stops it cleanly; left alone, the rounds end
  // with the reason and the link buttons show the link closed. The unit
  // gets no record and is never told to leave.
  void aLinkThatDoesNotComeBack_data() {
    QTest::addColumn<bool>("serial");
    QTest::addColumn<int>("action");  // 0 终止, 1 the close box and Yes, 2 nothing
    for (bool serial : {false, true}) {
      const char* link = serial ? "serial " : "tcp ";
      QTest::newRow((std::string(link) + "终止 during the reopen").c_str()) << serial << 0;
      QTest::newRow((std::string(link) + "quit during the reopen").c_str()) << serial << 1;
      QTest::newRow((std::string(link) + "left alone").c_str()) << serial << 2;
    }
    // The host takes no connection (its queue is full): the reopen's
    // connect waits up to its limit, longer than a worker may take to stop.
    QTest::newRow("tcp 终止 during a connect to a silent host") << false << 3;
  }
  void aLinkThatDoesNotComeBack() {
    QFETCH(bool, serial);
    QFETCH(int, action);
    sim::UnitConfig config;
    config.faults[serial ? sim::Fault::kResetToApp : sim::Fault::kCloseLink] = sim::Trigger::AtFrames({300});
    TcpUnit tcp(config);
    PtyUnit pty(config);
    QVERIFY(serial ? pty.Start(6) : tcp.Start());
    auto w = std::make_unique<Window>();
    if (serial) {
      QVERIFY(w->SelectPort("COM6"));
      w->Press(IDC_OPEN_SERIAL);
    } else {
      w->ConnectTo(tcp.server.Port());
    }
    sim::Unit& unit = serial ? pty.unit : tcp.unit;
    g_nextPick = WriteImage("gone.bin", RandomImage(kRoundImageBytes, 22));
    w->Press(IDC_SELECT_FILE);
    w->Press(IDC_DOWNLOAD);
    // Once the reopen begins the unit's end goes: the port's name leads
    // nowhere, the host refuses.
    QTRY_VERIFY_WITH_TIMEOUT(w->Text(IDC_STATUS).rfind("第 2 轮，从 0x", 0) == 0, kDownloadLimitMs);
    // While the link is opened again nothing moves: no rate or time left stands.
    QVERIFY2(w->Text(IDC_JOB_LINE).empty(), w->Text(IDC_JOB_LINE).c_str());
    if (serial) {
      sim::UnlinkCom(pty.link, pty.server.DevicePath());
      pty.link.clear();
    } else {
      tcp.server.Stop();
    }
    std::vector<int> silent;
    if (action == 3) {
      // A listener on the unit's port whose queue is full: the reopen's SYN is dropped.
      silent.push_back(socket(AF_INET, SOCK_STREAM, 0));
      const int on = 1;
      setsockopt(silent[0], SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(tcp.server.Port());
      QCOMPARE(bind(silent[0], reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      QCOMPARE(listen(silent[0], 0), 0);
      for (int i = 0; i < 2; ++i) {
        silent.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(silent.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      }
      pollfd ready{silent[1], POLLOUT, 0};
      QCOMPARE(poll(&ready, 1, kStepLimitMs), 1);
      // Past the settle: the connect is under way.
      QTest::qWait(1500);
      action = 0;
    }
    SaveScreenshot(*w, ("window-reopen-" + std::string(serial ? "serial" : "tcp") + ".png").c_str());
    QVERIFY(IsWorkerActive());
    if (action == 0) {
      w->Press(IDC_ABORT);
      QCOMPARE(w->Text(IDC_STATUS), std::string("已终止..."));
      // As closing the window waits for it.
      QVERIFY(WaitForWorker(kWorkerStopLimitMs));
      QCoreApplication::processEvents();
      QCOMPARE(w->Text(IDC_STATUS), std::string("已终止..."));
      QVERIFY(w->Found().rounds.back().ended == RoundStep::kAborted);
    } else if (action == 1) {
      g_questionAnswer = IDYES;
      w->Widget()->close();
      QCOMPARE(g_messages, std::vector<std::string>{kQuitQuestion});
      QVERIFY(!w->Widget()->isVisible());
      QVERIFY(!IsWorkerActive());
    } else {
      QVERIFY(QTest::qWaitFor([] { return !IsWorkerActive(); }, kDownloadLimitMs));
      QCoreApplication::processEvents();
      QCOMPARE(QString::fromStdString(w->Text(IDC_STATUS)),
               QString::fromUtf8("无法重新打开连接：连接已断开，请重新打开串口或重新连接天线后再下载（共 3 轮）"));
    }
    QCOMPARE(theApp.m_bComOpen.load(), BYTE{0});
    QCOMPARE(theApp.m_bNetConnected.load(), BYTE{0});
    if (action != 1) {
      // The timer that watched the worker puts the buttons right.
      QTRY_COMPARE_WITH_TIMEOUT(w->Text(serial ? IDC_OPEN_SERIAL : IDC_CONNECT),
                                std::string(serial ? "打开串口" : "连接天线"), kStepLimitMs);
      if (action == 2) SaveScreenshot(*w, ("window-link-gone-" + std::string(serial ? "serial" : "tcp") + ".png").c_str());
    }
    QCOMPARE(unit.ReadFlash(0x08003000, 8), std::vector<uint8_t>(8, 0xFF));
    QCOMPARE(unit.GetCounters().framesByCode[0x35], 0u);
    w.reset();
    QCoreApplication::processEvents();
    for (int fd : silent) close(fd);
  }

  // While a worker runs (also after an abort, until it has ended) nothing
  // else may use theFlow, the links or the image parameters.
  void runningDownloadHoldsOffTheRest() {
    sim::UnitConfig slow;
    slow.timing.writeMs = kSlowWriteMs;
    TcpUnit tcp(slow);
    QVERIFY(tcp.Start());
    Window w;
    w.ConnectTo(tcp.server.Port());
    g_nextPick = WriteImage("big.bin", RandomImage(kSlowImageBytes, 6));
    w.Press(IDC_SELECT_FILE);
    w.Press(IDC_DOWNLOAD);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Text(IDC_PERCENT).empty(), kDownloadLimitMs);

    w.Press(IDC_DOWNLOAD);  // a second press does nothing
    QCOMPARE(w.Text(IDC_STATUS), std::string("下载中..."));
    w.Press(IDC_CONNECT);
    QCOMPARE(w.Text(IDC_STATUS), std::string(kTextWorkerBusy));
    QCOMPARE(theApp.m_bNetConnected.load(), BYTE{1});
    QCOMPARE(w.Text(IDC_CONNECT), std::string("断开连接"));
    w.Press(IDC_SELECT_FILE);
    QCOMPARE(g_fileDialogRuns, 1);
    for (int id : {IDC_ENTER_IAP, IDC_EXIT_IAP, IDC_WRITE_FLASH}) {
      w.m_lblStatus.SetWindowText("");
      w.Press(id);
      QCOMPARE(w.Text(IDC_STATUS), std::string(kTextWorkerBusy));
    }
    QCOMPARE(theFlow.m_nImageSize, DWORD{kSlowImageBytes});

    QVERIFY(IsWorkerActive());
    w.Press(IDC_ABORT);
    QCOMPARE(w.Text(IDC_STATUS), std::string("已终止..."));
    QCOMPARE(g_bRunning.load(), BYTE{0});
    // Right after the abort the worker is finishing its command: a press of
    // the download button (delivered at once, no events in between) starts
    // no second worker. Only if the first had already ended does a new one
    // start, and then the window says so and that one is stopped too.
    const bool stillFinishing = IsWorkerActive();
    QVERIFY(w.DispatchCommand(IDC_DOWNLOAD, BN_CLICKED));
    const bool startedAgain = w.Text(IDC_STATUS) == "下载中...";
    if (startedAgain) {
      QCOMPARE(g_bRunning.load(), BYTE{1});
      QVERIFY(w.DispatchCommand(IDC_ABORT, BN_CLICKED));
      QCOMPARE(w.Text(IDC_STATUS), std::string("已终止..."));
    } else {
      QVERIFY2(stillFinishing, "the first worker had ended, yet the press started no new one");
      QCOMPARE(w.Text(IDC_STATUS), std::string("已终止..."));
      QCOMPARE(g_bRunning.load(), BYTE{0});
    }
    QTRY_VERIFY_WITH_TIMEOUT(!IsWorkerActive(), kStepLimitMs);
    QCoreApplication::processEvents();
    QCOMPARE(g_bRunning.load(), BYTE{0});
    // A piece that still fails after the abort reports itself; either way
    // the download stops short: no record and no leave command reach the unit.
    const std::string shown = w.Text(IDC_STATUS);
    QVERIFY2(shown == "已终止..." || shown == "Write Error!", shown.c_str());
    QVERIFY(w.m_progress.GetPos() < 100);
    QCOMPARE(tcp.unit.ReadFlash(0x08003000, 8), std::vector<uint8_t>(8, 0xFF));
    QCOMPARE(tcp.unit.GetCounters().framesByCode[0x35], 0u);
  }

  // The abort pressed while the unit takes the record: the record may stand
  // over the image read back right, but the unit is never told to leave its
  // bootloader, and the label keeps the abort.
  void abortDuringTheRecordSendsNoExit() {
    std::atomic<bool> atRecord{false};
    TcpUnit tcp;
    tcp.unit.SetTrace([&atRecord](const std::string& line) {
      const bool record = line.rfind("frame ", 0) == 0 && (line.find(": 32 00 30 00 08") != std::string::npos ||
                                                          line.find(": B2 00 30 00 08") != std::string::npos);
      if (!record) return;
      atRecord.store(true);
      // The unit answers once the window's abort has cleared the flag.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepLimitMs);
      while (g_bRunning.load() != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    QVERIFY(tcp.Start());
    Window w;
    w.ConnectTo(tcp.server.Port());
    g_nextPick = WriteImage("abort.bin", RandomImage(2000, 9));
    w.Press(IDC_SELECT_FILE);
    w.Press(IDC_DOWNLOAD);
    QTRY_VERIFY_WITH_TIMEOUT(atRecord.load(), kDownloadLimitMs);
    // The worker's texts before the record reach the label first.
    QCoreApplication::processEvents();
    w.Press(IDC_ABORT);
    QTRY_VERIFY_WITH_TIMEOUT(!IsWorkerActive(), kStepLimitMs);
    QCoreApplication::processEvents();
    tcp.unit.SetTrace(nullptr);
    QCOMPARE(QString::fromStdString(w.Text(IDC_STATUS)), QString::fromUtf8("已终止..."));
    QCOMPARE(tcp.unit.GetCounters().framesByCode[0x35], 0u);
    SaveScreenshot(w, "window-abort-at-record.png");
  }

  // Every way an operator closes the window by accident, mid-download: the
  // window asks, No is the default and keeps the download going; Yes stops
  // it, closes the link, then the window. The unit gets no record and no
  // leave command.
  void closingDuringADownloadAsksFirst_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("result");
    QTest::newRow("Esc") << 0 << IDCANCEL;
    QTest::newRow("Enter in an edit box") << 1 << IDOK;
    QTest::newRow("close box or Alt+F4") << 2 << IDCANCEL;
  }
  void closingDuringADownloadAsksFirst() {
    QFETCH(int, way);
    QFETCH(int, result);
    sim::UnitConfig slow;
    slow.timing.writeMs = kSlowWriteMs;
    TcpUnit tcp(slow);
    QVERIFY(tcp.Start());
    auto w = std::make_unique<Window>();
    w->ConnectTo(tcp.server.Port());
    g_nextPick = WriteImage("close.bin", RandomImage(kSlowImageBytes, 7));
    w->Press(IDC_SELECT_FILE);
    w->Press(IDC_DOWNLOAD);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Text(IDC_PERCENT).empty(), kDownloadLimitMs);
    auto close = [&] {
      switch (way) {
        case 0:
          QTest::keyClick(w->Control(IDC_IP_ADDR), Qt::Key_Escape);
          break;
        case 1: {
          QWidget* ip = w->Control(IDC_IP_ADDR);
          w->Widget()->activateWindow();
          ip->setFocus();
          QTRY_VERIFY_WITH_TIMEOUT(ip->hasFocus(), kStepLimitMs);
          QTest::keyClick(ip, Qt::Key_Return);
          break;
        }
        default:
          w->Widget()->close();
          break;
      }
    };

    g_questionAnswer = IDNO;
    close();
    QCOMPARE(g_messages, std::vector<std::string>{kQuitQuestion});
    QCOMPARE(g_messageTypes.back() & (MB_TYPEMASK | MB_DEFMASK), MB_YESNO | MB_DEFBUTTON2);
    QVERIFY(w->Widget()->isVisible());
    QCOMPARE(w->GetModalResult(), 0);
    QCOMPARE(g_bRunning.load(), BYTE{1});
    const std::string percent = w->Text(IDC_PERCENT);
    QTRY_VERIFY_WITH_TIMEOUT(w->Text(IDC_PERCENT) != percent, kDownloadLimitMs);

    g_questionAnswer = IDYES;
    close();
    QCOMPARE(g_messages.size(), size_t{2});
    QCOMPARE(w->GetModalResult(), result);
    QVERIFY(!w->Widget()->isVisible());
    QVERIFY(!IsWorkerActive());
    QCOMPARE(theApp.m_bNetConnected.load(), BYTE{0});
    QTRY_VERIFY_WITH_TIMEOUT(!tcp.server.Connected(), kStepLimitMs);
    QCOMPARE(tcp.unit.ReadFlash(0x08003000, 8), std::vector<uint8_t>(8, 0xFF));
    QCOMPARE(tcp.unit.GetCounters().framesByCode[0x35], 0u);
    w.reset();
    // Updates the worker posted before it ended find no window and are dropped.
    QCoreApplication::processEvents();
  }

  // The real question box: No is its default button, so Enter keeps the
  // window and the download.
  void theQuitQuestionDefaultsToNo() {
    sim::UnitConfig slow;
    slow.timing.writeMs = kSlowWriteMs;
    TcpUnit tcp(slow);
    QVERIFY(tcp.Start());
    Window w;
    w.ConnectTo(tcp.server.Port());
    g_nextPick = WriteImage("question.bin", RandomImage(kSlowImageBytes, 8));
    w.Press(IDC_SELECT_FILE);
    w.Press(IDC_DOWNLOAD);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Text(IDC_PERCENT).empty(), kDownloadLimitMs);
    AfxSetMessageBoxHook(nullptr);
    QString seenText;
    bool defaultIsNo = false;
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr,
                               kStepLimitMs);
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      seenText = box->text();
      defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
      box->grab().save(QStringLiteral(LORVANE_SCREENSHOT_DIR "/window-quit-question.png"));
      QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::keyClick(w.Control(IDC_IP_ADDR), Qt::Key_Escape);
    AfxSetMessageBoxHook(&RecordMessage);
    QCOMPARE(seenText, QString::fromUtf8(kQuitQuestion));
    QVERIFY(defaultIsNo);
    QVERIFY(w.Widget()->isVisible());
    QCOMPARE(g_bRunning.load(), BYTE{1});
    w.Press(IDC_ABORT);
    QVERIFY(WaitForWorker(kWorkerStopLimitMs));
  }

  void singleCommands() {
    TcpUnit tcp;
    QVERIFY(tcp.Start());
    Window w;
    // No link: every attempt fails at once.
    w.Press(IDC_ENTER_IAP);
    QCOMPARE(w.Text(IDC_STATUS), std::string("请检查连线"));
    QCOMPARE(tcp.unit.GetCounters().wakeSequences, 0u);

    w.ConnectTo(tcp.server.Port());
    w.Press(IDC_ENTER_IAP);
    QCOMPARE(w.Text(IDC_STATUS), std::string("进入IAP成功"));

    QVERIFY(tcp.unit.PokeFlash(0x08004000, {0x0A, 0x1B, 0xFF}));
    w.Type(IDC_FLASH_ADDR, "08004000");
    w.Type(IDC_BYTE_COUNT, "3");
    w.Press(IDC_READ_FLASH);
    QCOMPARE(w.Text(IDC_STATUS), std::string("读flash成功"));
    QCOMPARE(w.Text(IDC_FLASH_CONTENT), std::string("0A 1B FF "));
    for (const char* none : {"0", "x7"}) {
      w.Type(IDC_BYTE_COUNT, none);
      w.Press(IDC_READ_FLASH);
      QCOMPARE(w.Text(IDC_STATUS), std::string("读flash成功"));
      QCOMPARE(w.Text(IDC_FLASH_CONTENT), std::string());
    }

    w.Type(IDC_FLASH_ADDR, "08005000");
    w.Type(IDC_BYTE_COUNT, "9");
    w.Type(IDC_FLASH_CONTENT, "1A 2B 3");
    w.Press(IDC_WRITE_FLASH);
    QCOMPARE(w.Text(IDC_STATUS), std::string("写flash成功"));
    QCOMPARE(tcp.unit.ReadFlash(0x08005000, 3), (std::vector<uint8_t>{0x1A, 0x2B, 0x03}));
    QCOMPARE(w.m_strCount, std::string("3"));
    QCOMPARE(w.Text(IDC_BYTE_COUNT), std::string("9"));
    w.Press(IDC_OPEN_SERIAL);  // refused, and writes the members back
    QCOMPARE(w.Text(IDC_BYTE_COUNT), std::string("3"));

    // More bytes than the 128-byte buffer: refused without sending anything.
    const uint32_t writesBefore = tcp.unit.GetCounters().framesByCode[0x33];
    std::string many;
    for (int i = 0; i < 200; ++i) many += "5A ";
    w.Type(IDC_FLASH_CONTENT, many.c_str());
    w.Press(IDC_WRITE_FLASH);
    QCOMPARE(w.Text(IDC_STATUS), std::string("请检查连线"));
    QCOMPARE(tcp.unit.GetCounters().framesByCode[0x33], writesBefore);
    QCOMPARE(tcp.unit.ReadFlash(0x08005000, 3), (std::vector<uint8_t>{0x1A, 0x2B, 0x03}));

    // Long text with wide separators still gives few bytes: they are written.
    std::string spaced;
    for (int i = 0; i < 100; ++i) spaced += "6B,    ";
    w.Type(IDC_FLASH_ADDR, "08006000");
    w.Type(IDC_FLASH_CONTENT, spaced.c_str());
    w.Press(IDC_WRITE_FLASH);
    QCOMPARE(w.Text(IDC_STATUS), std::string("写flash成功"));
    QCOMPARE(w.m_strCount, std::string("100"));
    QCOMPARE(tcp.unit.ReadFlash(0x08006000, 101), [] {
      std::vector<uint8_t> bytes(100, 0x6B);
      bytes.push_back(0xFF);
      return bytes;
    }());

    w.Press(IDC_EXIT_IAP);
    QCOMPARE(w.Text(IDC_STATUS), std::string("退出IAP成功"));
    // The check box and the two spare buttons do nothing.
    const std::string before = w.Text(IDC_STATUS);
    for (int id : {IDC_CHIP, IDC_FUN1, IDC_FUN2}) QVERIFY(w.DispatchCommand(id, BN_CLICKED));
    QCOMPARE(w.Text(IDC_STATUS), before);
  }

  void enterAndEscape() {
    Window w;
    QLineEdit* ip = qobject_cast<QLineEdit*>(w.Control(IDC_IP_ADDR));
    w.Widget()->activateWindow();
    ip->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(ip->hasFocus(), kStepLimitMs);
    w.Type(IDC_NET_PORT, "88a");
    QTest::keyClick(ip, Qt::Key_Return);
    QCOMPARE(g_messages, std::vector<std::string>{"请输入一个整数。"});
    QVERIFY(w.Widget()->isVisible());
    QCOMPARE(w.GetModalResult(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(w.Control(IDC_NET_PORT)->hasFocus(), kStepLimitMs);

    w.Type(IDC_NET_PORT, "8899");
    ip->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(ip->hasFocus(), kStepLimitMs);
    QTest::keyClick(ip, Qt::Key_Return);
    QCOMPARE(w.GetModalResult(), IDOK);
    QVERIFY(!w.Widget()->isVisible());

    Window other;
    QTest::keyClick(other.Control(IDC_IP_ADDR), Qt::Key_Escape);
    QCOMPARE(other.GetModalResult(), IDCANCEL);
  }

  void minimisedWindowDrawsItsIconCentred() {
    Window w;
    QWidget* widget = w.Widget();
    widget->setWindowState(Qt::WindowMinimized);
    QVERIFY(w.IsIconic());
    QImage picture(widget->size(), QImage::Format_ARGB32);
    picture.fill(Qt::magenta);
    widget->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QRgb background = widget->palette().window().color().rgb();
    QRect drawn;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        if (picture.pixel(x, y) != background) drawn |= QRect(x, y, 1, 1);
      }
    }
    const int size = GetSystemMetrics(SM_CXICON);
    const QRect expected((widget->width() - size + 1) / 2, (widget->height() - size + 1) / 2, size, size);
    QVERIFY(!drawn.isEmpty());
    QVERIFY2(expected.contains(drawn), qPrintable(QStringLiteral("drawn %1,%2 %3x%4")
                                                      .arg(drawn.x())
                                                      .arg(drawn.y())
                                                      .arg(drawn.width())
                                                      .arg(drawn.height())));
    QVERIFY(drawn.width() > size / 2 && drawn.height() > size / 2);
  }

  void initInstanceRunsTheWindowModally() {
    InstallMainDialogRunner();
    bool sawWindow = false;
    bool mainWindowSet = false;
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      sawWindow = modal != nullptr && modal->windowTitle() == QStringLiteral("QW-LORVANE_TOOL V2.0");
      mainWindowSet = theApp.m_pMainWnd != nullptr;
      if (modal != nullptr) QTest::keyClick(modal, Qt::Key_Escape);
    });
    QCOMPARE(theApp.InitInstance(), FALSE);
    QVERIFY(sawWindow);
    QVERIFY(mainWindowSet);
    QVERIFY(theApp.m_pMainWnd == nullptr);
    CVantorApp::s_pfnRunMainDialog = nullptr;
  }
};

QTEST_MAIN(VantorDlgTest)
#include "vantor_dlg_test.moc"
