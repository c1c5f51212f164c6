#include "ui/vantor_dlg.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "app/attempt_watch.h"
#include "app/download_control.h"
#include "app/download_words.h"
#include "app/image_choice.h"
#include "app/image_identity.h"
#include "app/link_control.h"
#include "app/port_list.h"
#include "app/single_commands.h"
#include "dialog/file_dialog.h"
#include "platform/find_file.h"
#include "dialog/gdi.h"
#include "platform/serial.h"
#include "platform/sockets.h"
#include "protocol/download_findings.h"
#include "protocol/flow.h"
#include "state/globals.h"
#include "util/pack.h"

namespace {
// The window's own observer of the links, installed while a window lives
// and no other observer is.
CAttemptWatch s_attemptWatch;

constexpr const char* kCaptionOpenSerial = "打开串口";
constexpr const char* kCaptionCloseSerial = "关闭串口";
constexpr const char* kCaptionConnect = "连接天线";
constexpr const char* kCaptionDisconnect = "断开连接";
constexpr const char* kTextNoLink = "请先连接天线!";
constexpr const char* kTextNoFile = "请先选择下载文件!";
constexpr const char* kTextThreadFailed = "无法启动下载线程，请重试";
// An image that does not look like firmware, not taken after the question.
constexpr const char* kTextImageNotFirmware = "所选文件不像本设备的固件，未选择";
// The question before such an image is taken; "No" is the default answer.
constexpr const char* kAskImageNotFirmware =
    "This file does not look like firmware for the unit: %s%s\n\n"
    "此文件看起来不是本设备的固件，下载后设备可能无法启动。\n仍要选择它吗？";
constexpr const char* kTextConnectCancelled = "已取消连接";
// The timers: the connect's count, and the handshake's during a download.
constexpr UINT_PTR kConnectTimer = 1;
constexpr UINT_PTR kDownloadTimer = 2;
// Often enough to count seconds and to take a finished connect at once.
constexpr UINT kTimerMs = 100;
constexpr const char* kTextQuitMidDownload = "下载进行中，退出会使设备没有可运行的程序。确定退出吗？";
constexpr int kDefaultRateItem = 3;  // "57600"

// printf-style text of any length.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand.
  va_copy(again, args);
  const int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra byte is for vsnprintf's terminator, which lands on the string's own closing null. A
  // length of 0 or an encoding error leaves the text empty.
  if (length > 0) vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

CComboBox* Bind(CComboBox& box, CWnd* control) {
  // A control that was not found attaches a null handle instead of being dereferenced.
  box.Attach(control != nullptr ? control->GetSafeHwnd() : nullptr);
  return &box;
}
}  // namespace

CVantorDlg::CVantorDlg(CWnd* pParent)
    : CDialog(IDD, pParent),
      m_hIcon(AfxGetApp() != nullptr ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr),
      m_nNetPort(kDefaultUnitPort) {
  ITraceSink* none = nullptr;
  g_pTraceSink.compare_exchange_strong(none, &s_attemptWatch);
}

CVantorDlg::~CVantorDlg() {
  // Closing the window ends a download: the worker finishes its running
  // command (each is bounded) and must be gone before what it uses is.
  while (!StopDownloadWorker(kWorkerStopLimitMs)) {
  }
  // No timer may call into this object once it is gone.
  KillTimer(kConnectTimer);
  KillTimer(kDownloadTimer);
  ITraceSink* ours = &s_attemptWatch;
  g_pTraceSink.compare_exchange_strong(ours, nullptr);
}

void CVantorDlg::SetStatusText(const char* text) { ShowWorkerStatus(text); }

void CVantorDlg::SetDlgItemText(int id, const char* text) {
  if (id == IDC_STATUS) {
    ShowWorkerStatus(text);
    return;
  }
  // The percent reads as one: " 42%".
  CWnd::SetDlgItemText(id, id == IDC_PERCENT ? (std::string(text) + "%").c_str() : text);
}

void CVantorDlg::ShowWorkerStatus(const char* text) {
  // Any other text ends the handshake's count: the timer must not write over it.
  m_waking.store(false);
  m_lastWorkerStatus = text;
  if (m_lastWorkerStatus == kTextReopening) ForgetTheRoundBefore();
  m_lblStatus.SetWindowText(RoundStatus(m_rounds.Round(), m_rounds.From(), text).c_str());
}

void CVantorDlg::ForgetTheRoundBefore() {
  // No progress comes while the link is opened again: the last round's
  // rate and time left would stand as if they still held. The job's clock
  // keeps running, so the next round's line covers the whole job.
  m_jobLine.clear();
  CWnd::SetDlgItemText(IDC_JOB_LINE, "");
  // A failure's advice comes from the attempts of the round it ends.
  s_attemptWatch.Reset();
}

void CVantorDlg::SetProgressPos(int32_t pos) {
  m_progress.SetPos(pos);
  if (!m_jobClockRunning) return;
  const std::string line = JobLine(m_step, pos, m_jobImageBytes, GetTickCount() - m_jobStartTick);
  if (line.empty() || line == m_jobLine) return;
  m_jobLine = line;
  CWnd::SetDlgItemText(IDC_JOB_LINE, line.c_str());
}

void CVantorDlg::StepStarted(DownloadStep step) {
  m_step = step;
  // The rate counts from the first byte written: waking and erasing move none.
  if (step == DownloadStep::kWriting && !m_jobClockRunning) {
    m_jobClockRunning = true;
    m_jobStartTick = GetTickCount();
  }
  if (const char* text = StepText(step)) SetStatusText(text);
  if (step == DownloadStep::kWaking) {
    m_wakingTick.store(GetTickCount());
    m_waking.store(true);
  }
}

void CVantorDlg::OnTimer(UINT_PTR id) {
  if (id == kConnectTimer) {
    if (m_connectJob == nullptr) {
      KillTimer(kConnectTimer);
    } else if (m_connectJob->Done()) {
      FinishConnect();
    } else {
      ShowConnectCount();
    }
    return;
  }
  if (id != kDownloadTimer) return;
  if (!IsWorkerActive()) {
    KillTimer(kDownloadTimer);
    ShowLinkCaptions();
    return;
  }
  if (!m_waking.load()) return;
  const DWORD seconds = (GetTickCount() - m_wakingTick.load()) / 1000;
  if (seconds == 0) return;
  const std::string count = Format("%s %lu 秒", StepText(DownloadStep::kWaking), static_cast<unsigned long>(seconds));
  m_lblStatus.SetWindowText(RoundStatus(m_rounds.Round(), m_rounds.From(), count).c_str());
}

void CVantorDlg::StartConnect() {
  m_connectJob = CConnectJob::Start(m_strIpAddr, m_nNetPort);
  if (m_connectJob == nullptr) {
    m_strStatus = kTextNetConnectFailed;
    UpdateData(FALSE);
    return;
  }
  EnableLinkControls(FALSE);
  ShowConnectCount();
  SetTimer(kConnectTimer, kTimerMs);
}

void CVantorDlg::ShowConnectCount() {
  m_lblStatus.SetWindowText(Format("正在连接 %s:%d... %lu 秒（最长 %d 秒，终止可取消）", m_connectJob->Host().c_str(),
                                   m_connectJob->Port(), static_cast<unsigned long>(m_connectJob->Elapsed() / 1000),
                                   winsock::kConnectLimitMs / 1000)
                                .c_str());
}

void CVantorDlg::FinishConnect() {
  KillTimer(kConnectTimer);
  const LinkResult result = AdoptNet(*m_connectJob);
  m_strStatus = result.text;
  if (result.ok) {
    GetDlgItem(IDC_CONNECT)->SetWindowText(kCaptionDisconnect);
    LinkSettings link;
    link.host = m_connectJob->Host();
    link.tcpPort = m_connectJob->Port();
    link.name = link.host + ":" + std::to_string(link.tcpPort);
    m_rounds.SetLink(link);
  } else if (std::string(result.text) == kTextNetConnectFailed) {
    m_strStatus += "：" + ConnectAdvice(m_connectJob->Failure(), winsock::kConnectLimitMs);
  }
  m_connectJob.reset();
  EnableLinkControls(TRUE);
  UpdateData(FALSE);
}

void CVantorDlg::CancelConnect() {
  KillTimer(kConnectTimer);
  // The job's thread still holds it and closes its socket when its connect returns.
  m_connectJob.reset();
  EnableLinkControls(TRUE);
  m_lblStatus.SetWindowText(kTextConnectCancelled);
}

void CVantorDlg::EnableLinkControls(BOOL enable) {
  for (int id : {IDC_CONNECT, IDC_OPEN_SERIAL, IDC_IP_ADDR, IDC_NET_PORT, IDC_PORT_LIST, IDC_BAUD_LIST}) {
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(enable);
  }
}

void CVantorDlg::DownloadEnded(const DownloadFindings& found) {
  // An abort keeps "已终止...".
  if (g_bRunning.load() != 1) return;
  // The last round could not open the link again: the worker said nothing
  // after the reopen's own text.
  const bool linkLost =
      !found.rounds.empty() && found.rounds.back().ended == RoundStep::kLink && m_lastWorkerStatus == kTextReopening;
  std::string text = linkLost ? kTextReopenFailed : m_lastWorkerStatus;
  // A reason the worker found itself is already in its text.
  if (found.failedStep != RoundStep::kNone && (found.detail.empty() || linkLost)) {
    FailureFacts facts;
    facts.step = StepText(found.failedStep);
    facts.last = s_attemptWatch.Last();
    facts.anyBytesBack = s_attemptWatch.AnyBytesBack();
    if (!found.rounds.empty()) facts.address = found.rounds.back().failedAddress;
    const std::string advice = FailureAdvice(facts);
    if (!advice.empty()) text += "：" + advice;
  }
  // The final words stand without the round's prefix, and say how many
  // rounds it took.
  text += RoundsTaken(found.rounds.size());
  if (text != m_lastWorkerStatus || found.rounds.size() > 1) m_lblStatus.SetWindowText(text.c_str());
}

void CVantorDlg::ShowLinkCaptions() {
  m_btnSerial.SetWindowText(theApp.m_bComOpen.load() == 1 ? kCaptionCloseSerial : kCaptionOpenSerial);
  if (CWnd* button = GetDlgItem(IDC_CONNECT)) {
    button->SetWindowText(theApp.m_bNetConnected.load() == 1 ? kCaptionDisconnect : kCaptionConnect);
  }
}

void CVantorDlg::ResetProgress() {
  m_progress.SetPos(0);
  CWnd::SetDlgItemText(IDC_PERCENT, "");
  CWnd::SetDlgItemText(IDC_JOB_LINE, "");
  m_step = DownloadStep::kWaking;
  m_jobClockRunning = false;
  m_jobImageBytes = g_nFileSize.load();
  m_jobLine.clear();
  m_lastWorkerStatus.clear();
  s_attemptWatch.Reset();
}

void CVantorDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_CHIP, m_chkChip);
  DDX_Control(pDX, IDC_STATUS, m_lblStatus);
  DDX_Control(pDX, IDC_PROGRESS, m_progress);
  DDX_Control(pDX, IDC_OPEN_SERIAL, m_btnSerial);
  // IDC_STATUS is bound twice, to the label object and to this string. UpdateData(FALSE) therefore
  // replaces a text set through m_lblStatus with m_strStatus, and a handler ending in that call
  // has to put its message in the string.
  DDX_Text(pDX, IDC_STATUS, m_strStatus);
  DDX_Text(pDX, IDC_PERCENT, m_strPercent);
  DDX_Text(pDX, IDC_START_ADDR, m_strStart);
  DDX_Text(pDX, IDC_IMAGE_SIZE, m_strSize);
  DDX_Text(pDX, IDC_FLASH_ADDR, m_strAddr);
  DDX_Text(pDX, IDC_BYTE_COUNT, m_strCount);
  DDX_Text(pDX, IDC_FLASH_CONTENT, m_strContent);
  DDX_Text(pDX, IDC_IP_ADDR, m_strIpAddr);
  DDX_Text(pDX, IDC_NET_PORT, m_nNetPort);
}

BEGIN_MESSAGE_MAP(CVantorDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_OPEN_SERIAL, OnBnClickedOpenSerial)
ON_BN_CLICKED(IDC_SELECT_FILE, OnBnClickedSelectFile)
ON_BN_CLICKED(IDC_DOWNLOAD, OnBnClickedDownload)
ON_BN_CLICKED(IDC_ABORT, OnBnClickedAbort)
ON_BN_CLICKED(IDC_CHIP, OnBnClickedChip)
ON_BN_CLICKED(IDC_ENTER_IAP, OnBnClickedEnterIap)
ON_BN_CLICKED(IDC_EXIT_IAP, OnBnClickedExitIap)
ON_BN_CLICKED(IDC_READ_FLASH, OnBnClickedReadFlash)
ON_BN_CLICKED(IDC_WRITE_FLASH, OnBnClickedWriteFlash)
ON_BN_CLICKED(IDC_FUN1, OnBnClickedFun1)
ON_BN_CLICKED(IDC_FUN2, OnBnClickedFun2)
ON_BN_CLICKED(IDC_CONNECT, OnBnClickedConnect)
ON_CBN_DROPDOWN(IDC_PORT_LIST, OnDropDownPorts)
END_MESSAGE_MAP()

BOOL CVantorDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  ProbeSerialPorts();
  CComboBox rates;
  Bind(rates, GetDlgItem(IDC_BAUD_LIST))->SetCurSel(kDefaultRateItem);
  m_progress.SetPos(0);
  if (CWnd* host = GetDlgItem(IDC_IP_ADDR)) host->SetCueBanner(kUnitHostHint);
  theApp.m_bNetConnected.store(0);
  theApp.m_bComOpen.store(0);
  return TRUE;
}

void CVantorDlg::ProbeSerialPorts() {
  CComboBox ports;
  Bind(ports, GetDlgItem(IDC_PORT_LIST));
  // The table has ten entries: the probe stops at the tenth port found so
  // that list item i always maps to table entry i.
  const std::vector<ListedPort> found = ProbeListedPorts(kPortTableSize);
  const int before = ports.GetCurSel();
  const int selectedPort = before >= 0 && before < kPortTableSize ? g_portTable[before] : -1;
  ports.ResetContent();
  for (size_t i = 0; i < found.size(); ++i) {
    g_portTable[i] = static_cast<BYTE>(found[i].number);
    ports.AddString(PortItemText(found[i]).c_str());
  }
  const int again = selectedPort >= 0 ? IndexOfPort(found, selectedPort) : -1;
  ports.SetCurSel(again >= 0 ? again : 0);
}

void CVantorDlg::OnDropDownPorts() {
  // An open port, or one the worker holds, shows as busy in a new probe;
  // the list stays as it was opened from.
  if (theApp.m_bComOpen.load() == 1 || IsWorkerActive()) return;
  ProbeSerialPorts();
}

void CVantorDlg::OnBnClickedOpenSerial() {
  if (theApp.m_bNetConnected.load() == 1) {
    m_strStatus = kTextCloseNetFirst;
    UpdateData(FALSE);
    return;
  }
  if (theApp.m_bComOpen.load() == 0) {
    // Only the selected items count. No selection has no table entry, and
    // neither has "256000": both pass 0, which the channel refuses.
    CComboBox ports;
    CComboBox rates;
    const int portItem = Bind(ports, GetDlgItem(IDC_PORT_LIST))->GetCurSel();
    const int rateItem = Bind(rates, GetDlgItem(IDC_BAUD_LIST))->GetCurSel();
    const int32_t port = portItem >= 0 && portItem < kPortTableSize ? g_portTable[portItem] : 0;
    const int32_t rate = rateItem >= 0 && rateItem < kBaudRateCount ? g_baudRates[rateItem] : 0;
    const LinkResult result = OpenSerialLink(port, rate);
    m_strStatus = result.text;
    if (result.ok) {
      m_btnSerial.SetWindowText(kCaptionCloseSerial);
      LinkSettings link;
      link.comPort = port;
      link.baudRate = rate;
      link.name = "COM" + std::to_string(port);
      m_rounds.SetLink(link);
    }
  } else {
    const LinkResult result = CloseSerialLink();
    m_strStatus = result.text;
    if (result.ok) m_btnSerial.SetWindowText(kCaptionOpenSerial);
  }
  UpdateData(FALSE);
}

void CVantorDlg::OnBnClickedConnect() {
  UpdateData(TRUE);
  if (theApp.m_bComOpen.load() == 1) {
    m_strStatus = kTextCloseSerialFirst;
    UpdateData(FALSE);
    return;
  }
  if (theApp.m_bNetConnected.load() == 0 && m_strIpAddr.find_first_not_of(" \t") == std::string::npos) {
    m_strStatus = kTextEnterUnitHost;
    UpdateData(FALSE);
    return;
  }
  if (m_connectJob != nullptr) return;  // one connect at a time (the button is disabled meanwhile)
  if (theApp.m_bNetConnected.load() == 0 && IsWorkerActive()) {
    m_strStatus = kTextWorkerBusy;
    UpdateData(FALSE);
    return;
  }
  CWnd* button = GetDlgItem(IDC_CONNECT);
  if (theApp.m_bNetConnected.load() == 0) {
    // The window keeps painting and answering while it connects.
    StartConnect();
    return;
  }
  button->EnableWindow(FALSE);
  const LinkResult result = DisconnectNet();
  m_strStatus = result.text;
  if (result.ok) button->SetWindowText(kCaptionConnect);
  button->EnableWindow(TRUE);
  UpdateData(FALSE);
}

void CVantorDlg::OnBnClickedSelectFile() {
  // The worker reads the path, the size and theFlow's image parameters.
  if (IsWorkerActive()) {
    m_lblStatus.SetWindowText(kTextWorkerBusy);
    return;
  }
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kImageFileFilter, this);
  if (dialog.DoModal() != IDOK) return;
  const std::string path = dialog.GetPathName();

  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(path.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // Without a size there is nothing to download: refuse like a wrong type.
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    g_strFilePath.clear();
    m_lblStatus.SetWindowText(Format("找不到文件 %s，请重新选择", path.c_str()).c_str());
    return;
  }
  FindClose(find);
  const auto size = static_cast<int32_t>(found.nFileSizeLow);

  m_strStatus = Format("%s,%d字节", path.c_str(), size);
  CWnd::SetDlgItemText(IDC_FILE_INFO, m_strStatus.c_str());
  if (HasBinExtension(path)) {
    TakeImage(path, size);
  } else {
    // The size is shown, but no image is taken.
    ForgetImage();
    g_nFileSize.store(size);
    g_bFileSelected.store(1);
    m_lblStatus.SetWindowText(kTextFileTypeRefused);
  }
}

bool CVantorDlg::AcceptImage(const std::string& path, int32_t size) {
  // An empty image was refused before: it has no vector table to ask about.
  if (size == 0) return true;
  const ImageFinding found = CheckImageFile(path);
  if (found.plausible) return true;
  const char* stop = !found.what.empty() && found.what.back() == '?' ? "" : ".";
  return AfxMessageBox(Format(kAskImageNotFirmware, found.what.c_str(), stop).c_str(),
                       MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
}

void CVantorDlg::TakeImage(const std::string& path, int32_t size) {
  const ImageIdentity identity = DescribeImageFile(path);
  if (!identity.ok) {
    // Refused now rather than at 下载: nothing of it stays on show.
    ForgetImage();
    m_lblStatus.SetWindowText(identity.refusal);
    return;
  }
  if (!AcceptImage(path, size)) {
    // Refused as a wrong type is: the size shown, no image taken.
    ForgetImage();
    m_lblStatus.SetWindowText(kTextImageNotFirmware);
    return;
  }
  SelectImage(path, size);
  m_strStart = Format("0x%08x", kImageStartAddr);
  m_strSize = Format("%d byte", size);
  UpdateData(FALSE);
  ShowImageIdentity(identity);
}

void CVantorDlg::ForgetImage() {
  g_strFilePath.clear();
  m_strSize.clear();
  CWnd::SetDlgItemText(IDC_IMAGE_SIZE, "");
  ShowImageIdentity(ImageIdentity());
}

void CVantorDlg::ShowImageIdentity(const ImageIdentity& identity) {
  CWnd::SetDlgItemText(IDC_IMAGE_ID, ImageIdentityLabel(identity).c_str());
  if (CWnd* label = GetDlgItem(IDC_IMAGE_ID)) {
    label->SetToolTip(identity.ok ? ("SHA-256 " + identity.sha256).c_str() : "");
  }
}

void CVantorDlg::OnBnClickedDownload() {
  if (theApp.m_bComOpen.load() == 0 && theApp.m_bNetConnected.load() == 0) {
    m_strStatus = kTextNoLink;
    UpdateData(FALSE);
    return;
  }
  if (g_bRunning.load() == 1) return;
  if (g_strFilePath.empty()) {
    m_strStatus = kTextNoFile;
    UpdateData(FALSE);
    return;
  }
  // An empty image would leave the unit erased, with a record that names
  // no application: nothing is sent.
  if (g_nFileSize.load() == 0) {
    m_lblStatus.SetWindowText(kTextImageEmpty);
    return;
  }
  // An aborted worker is still finishing its command: as while running
  // (its job's reopener is still in use).
  if (IsWorkerActive()) return;
  ResetProgress();
  // The window's job: the rounds the command-line tool makes, the link
  // reopened as the window opened it, the image always read back.
  switch (StartDownloadWorker(m_rounds.Job())) {
    case WorkerStart::kStarted:
      m_lblStatus.SetWindowText(kTextDownloading);
      SetTimer(kDownloadTimer, kTimerMs);
      break;
    case WorkerStart::kBusy:
      // An aborted worker is still finishing its command: as while running.
      break;
    case WorkerStart::kThreadFailed:
      m_lblStatus.SetWindowText(kTextThreadFailed);
      break;
  }
}

void CVantorDlg::OnBnClickedAbort() {
  if (m_connectJob != nullptr) {
    CancelConnect();
    return;
  }
  g_bRunning.store(0);
  m_lblStatus.SetWindowText(kTextAborted);
}

CVantorDlg::CloseChoice CVantorDlg::AskBeforeClosing() {
  // A connect is cancelled by closing: nothing was sent on it yet.
  if (m_connectJob != nullptr) CancelConnect();
  if (g_bRunning.load() != 1 || !IsWorkerActive()) return CloseChoice::kNoDownload;
  if (AfxMessageBox(kTextQuitMidDownload, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    return CloseChoice::kStay;
  }
  OnBnClickedAbort();
  // The worker finishes its running command (each is bounded) before the
  // link it uses goes.
  while (!StopDownloadWorker(kWorkerStopLimitMs)) {
  }
  if (theApp.m_bComOpen.load() == 1) CloseSerialLink();
  if (theApp.m_bNetConnected.load() == 1) DisconnectNet();
  return CloseChoice::kStopped;
}

void CVantorDlg::OnOK() {
  switch (AskBeforeClosing()) {
    case CloseChoice::kNoDownload:
      CDialog::OnOK();
      break;
    case CloseChoice::kStopped:
      // The operator chose to quit: no edit box's check keeps the window open now.
      EndDialog(IDOK);
      break;
    case CloseChoice::kStay:
      break;
  }
}

void CVantorDlg::OnCancel() {
  if (AskBeforeClosing() != CloseChoice::kStay) CDialog::OnCancel();
}

void CVantorDlg::OnBnClickedChip() {}
void CVantorDlg::OnBnClickedFun1() {}
void CVantorDlg::OnBnClickedFun2() {}

void CVantorDlg::OnBnClickedEnterIap() { m_lblStatus.SetWindowText(RunEnterIap()); }

void CVantorDlg::OnBnClickedExitIap() { m_lblStatus.SetWindowText(RunExitIap()); }

void CVantorDlg::OnBnClickedReadFlash() {
  UpdateData(TRUE);
  const DWORD address = HexToInt(m_strAddr.c_str());
  // Decimal with optional blanks and sign, 0 without digits; modulo 256.
  const BYTE count = static_cast<BYTE>(std::strtol(m_strCount.c_str(), nullptr, 10));
  // The bytes read come back through m_strContent and the outcome as the returned text; the write
  // back below shows both.
  m_strStatus = RunReadFlash(address, count, &m_strContent);
  UpdateData(FALSE);
}

void CVantorDlg::OnBnClickedWriteFlash() {
  // Checked before UpdateData, so a refused write leaves the members unchanged.
  if (IsWorkerActive()) {
    m_lblStatus.SetWindowText(kTextWorkerBusy);
    return;
  }
  UpdateData(TRUE);
  const DWORD address = HexToInt(m_strAddr.c_str());
  int32_t count = 0;
  const char* text = RunWriteFlash(address, m_strContent.c_str(), &count);
  // Shown in edit 1020 at the next write back by another handler.
  m_strCount = Format("%d", count);
  m_lblStatus.SetWindowText(text);
}

void CVantorDlg::OnPaint() {
  if (IsIconic()) {
    // The paint DC must be created even for this simple drawing: it validates the window, and
    // without that WM_PAINT would keep coming.
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    // Centres the icon, rounding an odd remainder up: a client width of 35 and an icon of 32 give
    // (35 - 32 + 1) / 2 = 2.
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CDialog::OnPaint();
  }
}

// Windows lets an icon handle serve as a cursor handle, so the cast is enough to show the icon
// while the minimised window is dragged.
HCURSOR CVantorDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
