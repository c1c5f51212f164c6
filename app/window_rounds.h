// The window's side of a download's rounds: its job makes as many rounds
// as the command-line tool's, reopens the link by the settings the window
// opened it with (app/link_reopener.h), and tells the window's view which
// round goes on from where. The observer's calls run on the worker's
// thread and touch no widget: the status goes through the view, which
// carries it to the window's thread.
#pragma once

#include <atomic>
#include <memory>

#include "app/link_reopener.h"
#include "platform/win_types.h"
#include "protocol/download_job.h"
#include "protocol/download_rounds.h"
#include "protocol/download_view.h"

// Rounds the window's download may make: as many as the command-line
// tool's default.
constexpr int32_t kWindowRounds = 3;

// Shown while the link is opened again, after the round's own words.
constexpr const char* kTextReopening = "正在重新打开连接...";
// The last round could not open the link again.
constexpr const char* kTextReopenFailed = "无法重新打开连接";

class CWindowRounds : public IRoundObserver {
 public:
  explicit CWindowRounds(IDownloadView* view) : m_view(view) {}

  // The window's thread, whenever it opens a link.
  void SetLink(const LinkSettings& link) { m_link = link; }
  // The window's thread, while no worker runs: the job of the download
  // about to start, round 1 from the image's start. What it points to
  // lives until the next call.
  DownloadJob Job();

  void NextRound(const RoundReport& failed, const std::string& detail, int32_t next, DWORD fromAddress) override;

  // The round now running and where it went on from (0 for round 1);
  // readable from any thread.
  int32_t Round() const { return m_round.load(); }
  DWORD From() const { return m_from.load(); }

 private:
  IDownloadView* m_view;
  LinkSettings m_link;
  std::unique_ptr<CLinkReopener> m_reopener;
  std::atomic<int32_t> m_round{1};
  std::atomic<DWORD> m_from{0};
};
