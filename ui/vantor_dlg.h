// The main window: links, image choice, download with progress, abort, and
// the hidden single bootloader commands.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/connect_job.h"
#include "app/image_identity.h"
#include "app/window_rounds.h"
#include "dialog/dialog.h"
#include "protocol/download_view.h"
#include "ui/resource.h"

// The IP edit starts empty, with this grey hint: an address typed in by
// nobody must never be connected to by one press of Enter.
constexpr const char* kUnitHostHint = "设备 IP 地址";
constexpr const char* kTextEnterUnitHost = "请输入设备 IP 地址";
constexpr int kDefaultUnitPort = 8899;
// The file dialog's filter: ".bin" images first and in effect.
constexpr const char* kImageFileFilter = "BIN Files(*.bin)|*.bin|Hex Files(*.hex)|*.hex||";

class CVantorDlg : public CDialog, public IDownloadView {
 public:
  explicit CVantorDlg(CWnd* pParent = nullptr);
  // Stops a download that is still running and waits for its worker: the
  // worker uses this object, theFlow and the links.
  ~CVantorDlg() override;

  enum { IDD = IDD_VANTOR_DIALOG };

  // The download worker's calls, from its own thread: carried to the
  // window's thread in order, never waiting for it.
  void SetStatusText(const char* text) override;
  void SetDlgItemText(int id, const char* text) override;
  void SetProgressPos(int32_t pos) override;
  // The step's name in the status; the rate and time left under the bar.
  void StepStarted(DownloadStep step) override;
  // A failure gets its reason and next step after the worker's own text.
  void DownloadEnded(const DownloadFindings& found) override;

  CButton m_chkChip;
  CStatic m_lblStatus;
  CProgressCtrl m_progress;
  CButton m_btnSerial;
  std::string m_strStatus;
  std::string m_strPercent;
  std::string m_strStart;
  std::string m_strSize;
  HICON m_hIcon;
  std::string m_strAddr;
  std::string m_strCount;
  std::string m_strContent;
  std::string m_strIpAddr;
  int m_nNetPort;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  // Enter, Esc, the close box and Alt+F4 arrive here: mid-download they ask first.
  void OnOK() override;
  void OnCancel() override;

  // The connect's and the handshake's counters, on the window's thread.
  void OnTimer(UINT_PTR id) override;

  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnBnClickedOpenSerial();
  void OnBnClickedSelectFile();
  void OnBnClickedDownload();
  void OnBnClickedAbort();
  void OnBnClickedChip();
  void OnBnClickedEnterIap();
  void OnBnClickedExitIap();
  void OnBnClickedReadFlash();
  void OnBnClickedWriteFlash();
  void OnBnClickedFun1();
  void OnBnClickedFun2();
  void OnBnClickedConnect();
  // The port list is probed again each time it drops down.
  void OnDropDownPorts();
  DECLARE_MESSAGE_MAP()

 private:
  void ProbeSerialPorts();
  // True for an image that looks like firmware, or one the operator takes
  // all the same when asked.
  bool AcceptImage(const std::string& path, int32_t size);
  // The image part of the file choice: a ".bin" file is described and
  // taken, or refused at once with the download's own reason.
  void TakeImage(const std::string& path, int32_t size);
  void ForgetImage();
  void ShowImageIdentity(const ImageIdentity& identity);
  // Whether a close may go on: no download runs; or one ran and the
  // operator chose to stop it (it is then stopped and the link closed); or
  // the operator chose to stay.
  enum class CloseChoice { kNoDownload, kStopped, kStay };
  CloseChoice AskBeforeClosing();
  // Clears the bar, the percent and the job line for a new download.
  void ResetProgress();
  // The connect off the window's thread: started, counted each second,
  // taken when done, or cancelled (the job's thread closes its socket).
  void StartConnect();
  void ShowConnectCount();
  void FinishConnect();
  void CancelConnect();
  // The controls that could start another link, while a connect runs.
  void EnableLinkControls(BOOL enable);
  // The link buttons' captions as the links now stand: the worker's rounds
  // may have closed a link they could not open again.
  void ShowLinkCaptions();
  // A worker's status text as the label shows it: with the round and where
  // it went on from, after the first round.
  void ShowWorkerStatus(const char* text);
  // A round ended and the link is opened again for the next.
  void ForgetTheRoundBefore();

  std::shared_ptr<CConnectJob> m_connectJob;
  // The download's job: its rounds, and the link reopened between them as
  // the window opened it.
  CWindowRounds m_rounds{this};
  // While the handshake waits: set and cleared on the worker's thread, read
  // by the window's timer.
  std::atomic<bool> m_waking{false};
  std::atomic<DWORD> m_wakingTick{0};

  // The worker's state of the view: touched on the worker's thread only,
  // and set before it starts.
  DownloadStep m_step = DownloadStep::kWaking;
  DWORD m_jobStartTick = 0;
  bool m_jobClockRunning = false;
  int32_t m_jobImageBytes = 0;
  std::string m_jobLine;
  std::string m_lastWorkerStatus;
};
