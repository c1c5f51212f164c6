// The window's side of a download's rounds: it tells the window's view
// which round goes on from where, and opens the link again between rounds
// by the settings the window opened it with (the COM port number and baud
// rate, or the host and port). Its calls run on the worker's thread and
// touch no widget: the status goes through the view, which carries it to
// the window's thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/win_types.h"
#include "protocol/download_rounds.h"
#include "protocol/download_view.h"

// Rounds the window's download may make: as many as the command-line
// tool's default.
constexpr int32_t kWindowRounds = 3;

// Shown while the link is opened again, after the round's own words.
constexpr const char* kTextReopening = "正在重新打开连接...";
// The last round could not open the link again.
constexpr const char* kTextReopenFailed = "无法重新打开连接";

// The link the window opened, as it opened it.
struct WindowLink {
  bool tcp = false;
  std::string host;      // TCP
  int32_t tcpPort = 0;
  int32_t comPort = 0;   // serial: the COM number
  int32_t baudRate = 0;
};

class CWindowRounds : public IRoundHooks {
 public:
  explicit CWindowRounds(IDownloadView* view) : m_view(view) {}

  // The window's thread, whenever it opens a link (never while a worker runs).
  void SetLink(const WindowLink& link);
  // The window's thread, before a worker starts: round 1 from the image's start.
  void Start();

  void NextRound(const RoundReport& failed, int32_t next, DWORD fromAddress) override;
  bool ReopenLink() override;
  std::string LinkName() const override;

  // The round now running and where it went on from (0 for round 1);
  // readable from any thread.
  int32_t Round() const { return m_round.load(); }
  DWORD From() const { return m_from.load(); }

 private:
  bool OpenAgain();

  IDownloadView* m_view;
  mutable std::mutex m_linkLock;
  WindowLink m_link;
  std::atomic<int32_t> m_round{1};
  std::atomic<DWORD> m_from{0};
};
