#include "cli/iap_cli.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/download_control.h"
#include "app/image_choice.h"
#include "app/single_commands.h"
#include "cli/cli_link.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/event_lines.h"
#include "cli/failure_detail.h"
#include "cli/fleet_command.h"
#include "cli/image_file.h"
#include "cli/os_services.h"
#include "cli/output_guard.h"
#include "cli/round_hooks.h"
#include "cli/run_summary.h"
#include "cli/state_commands.h"
#include "cli/terminal_view.h"
#include "cli/trace_log.h"
#include "protocol/download_findings.h"
#include "protocol/download_thread.h"
#include "protocol/flow.h"
#include "protocol/pre_read.h"
#include "protocol/unit_holds.h"
#include "protocol/verify_image.h"
#include "state/globals.h"
#include "util/printable.h"

namespace {

// Said to an operator who runs the tool as root, once.
constexpr char kRootWord[] =
    "lorvane-iap: note: running as root; nothing this tool does needs root. Serial ports need only "
    "membership of their group (sudo usermod -aG dialout $USER, then log in again): run it as your own user.\n";

// How often the main thread looks for Ctrl-C while the worker runs.
constexpr DWORD kWorkerPollMs = 50;

std::atomic<bool> s_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "written from a signal handler");

void OnInterrupt() {
  // During a download exactly what the window's abort button does to the
  // worker; otherwise the command under way stops at its next attempt.
  if (g_bRunning.exchange(0) == 0) g_bCommandAborted.store(true);
  s_interrupted.store(true);
}

// What the download waits on, from the last attempt the trace saw: until
// the bootloader answers its enter request the handshake goes on; once it
// has, the erase requests go out, one range after another, and each may be
// sent again while its pages are erased. Later requests answer quickly:
// the bar speaks for them. The reads between the enter and the erase (the
// probe, the check of the unit) are part of that wait: `before` is what
// the wait was at the last look.
DownloadWait WaitOf(const LastAttempt& last, DownloadWait before) {
  if (!last.any) return DownloadWait::kBootloader;
  const bool answered = last.outcome == TraceOutcome::kAnswer;
  if (last.code == kCmdEnterIap) return answered ? DownloadWait::kErase : DownloadWait::kBootloader;
  if (last.code == kCmdReadFlash && before != DownloadWait::kNone) return DownloadWait::kErase;
  if (last.code == kCmdErase) return DownloadWait::kErase;
  return DownloadWait::kNone;
}

// The download as a job of the options: its rounds, its read-back and the
// reopener between the rounds. Its findings are in view->Findings() once it
// has ended.
int RunDownloadCommand(const CliOptions& o, const std::string& path, int32_t size, TerminalView* view,
                       CliRounds* rounds, CliTrace* trace, FILE* err) {
  SelectImage(path, size);
  DownloadJob job;
  job.view = view;
  job.rounds = o.rounds;
  job.readBackAlways = !o.noVerify;
  job.writeOnlyDiffers = !o.full;
  job.reopener = rounds->Reopener();
  job.observer = rounds;
  const WorkerStart start = StartDownloadWorker(job);
  if (start != WorkerStart::kStarted) {
    std::fprintf(err, "lorvane-iap: %s\n",
                 start == WorkerStart::kBusy ? "a download is still running" : "cannot start the download thread");
    return kExitNotConfirmed;
  }
  view->SetImageBytes(size, job.readBackAlways ? 2 : 1);
  view->ShowStatus(kTextDownloading);
  bool abortShown = false;
  bool ended = false;
  DownloadWait wait = DownloadWait::kBootloader;
  while (!ended) {
    ended = WaitForWorker(kWorkerPollMs);
    wait = WaitOf(trace->Last(), wait);
    if (!ended) view->Tick(wait);
    if (s_interrupted.load() && !abortShown) {
      view->ShowStatus(kTextAborted);
      abortShown = true;
    }
  }
  view->FinishBar();
  const std::string& last = view->LastStatus();
  if (last == kTextDownloadComplete) return kExitOk;
  if (s_interrupted.load()) {
    // The abort is the outcome, whatever the step it stopped showed last.
    if (last != kTextAborted) view->ShowStatus(kTextAborted);
    return kExitInterrupted;
  }
  // Both texts come only after the record was read back right.
  if (last == kTextExitError || last == kTextExitUnclean) return kExitNotLeft;
  return kExitNotConfirmed;
}

// Runs one request on the open link; a read's bytes go to *content.
int RunRequest(const UnitRequest& request, const CliOptions& o, TerminalView* view, std::string* content) {
  const char* text = nullptr;
  {
    // Enter makes up to 11 handshakes: their seconds are counted.
    const DownloadWait wait = request.code == kCmdEnterIap ? DownloadWait::kBootloader : DownloadWait::kNone;
    WaitTicker ticker(view, wait);
    text = request.run(o, content);
  }
  const bool done = std::strcmp(text, request.done) == 0;
  // Stopped by Ctrl-C: the caller says so, and only that.
  if (!done && s_interrupted.load()) return kExitInterrupted;
  view->ShowStatus(text);
  return done ? kExitOk : kExitNotConfirmed;
}

// A command the unit did not confirm: which step failed and why, for
// standard error and the summary. The status texts stay the window's.
void Explain(const CliOptions& o, const DownloadFindings& found, const LastAttempt& last, RunFacts* facts) {
  const UnitRequest* request = FindCliCommand(o.command)->request;
  if (request == nullptr) {
    // The worker's own finding beats the last attempt: an answer taken by
    // the wrong request makes the last attempt point at the wrong step.
    facts->failedStep = StepText(found.failedStep);
    if (found.failedStep == RoundStep::kNone) return;
    const DWORD address = found.rounds.empty() ? 0 : found.rounds.back().failedAddress;
    facts->detail = RoundFailure(facts->failedStep, address, found.detail, last, ChannelAnswer(), SerialBaud(o));
    return;
  }
  const BYTE code = request->code;
  const BYTE length = request->answerBytes == kAnswerOfCount ? o.count : static_cast<BYTE>(request->answerBytes);
  // A single command may make several calls (enter makes up to 11): count
  // the attempts of all of them.
  LastAttempt all = last;
  const auto tally = facts->tally.find(code);
  if (tally != facts->tally.end()) {
    all.attempt = static_cast<int32_t>(tally->second.attempts);
    all.staleSkipped = tally->second.staleSkipped;
  }
  facts->detail = std::string(CommandName(o.command)) + " not confirmed: " + WhyNotConfirmed(code, length, all, ChannelAnswer());
  const bool unanswered = all.any && all.code == code && all.outcome == TraceOutcome::kTimeOut && all.staleSkipped == 0;
  if (!unanswered) return;
  facts->detail += "; " + WhatCameBack(all, SerialBaud(o));
  // Only the bootloader takes these; a unit in its application ignores them.
  if (request->bootloaderOnly) {
    facts->detail += "; if the unit is not in its bootloader, run the enter command first";
  }
}

std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) line += (i > 0 ? " " : "") + std::string(argv[i]);
  return line;
}

// An input or output the run cannot use: told on err and in the summary.
int Refused(const char* outcome, const std::string& why, FILE* err, RunFacts* facts) {
  std::fprintf(err, "lorvane-iap: %s\n", why.c_str());
  facts->outcome = outcome;
  facts->detail = why;
  return kExitUsage;
}

// -v: the link and rate that the command line did not give, and whence.
void TellDefaults(const CliOptions& o, FILE* err) {
  const std::string link = o.host.empty() ? "--port " + o.serial : "--host " + o.host;
  std::fprintf(err, "lorvane-iap: link %s (%s)\n", Printable(link).c_str(),
               o.linkFrom.empty() ? "command line" : o.linkFrom.c_str());
  if (!o.serial.empty()) {
    std::fprintf(err, "lorvane-iap: rate %d (%s)\n", static_cast<int>(o.baudRate),
                 o.baudFrom.empty() ? (o.baudRateGiven ? "command line" : "built-in default") : o.baudFrom.c_str());
  }
  const std::string file = ConfigFilePath();
  std::fprintf(err, "lorvane-iap: settings file %s\n", file.empty() ? "(none)" : Printable(file).c_str());
}

// One unit: the image, the link, the command. With --json the status texts
// go to err, so that out holds the summary alone.
int RunCommand(const CliOptions& options, const std::string& commandLine, FILE* out, FILE* err, RunFacts* facts,
               EventLines* events) {
  TerminalView view(options.json || events != nullptr ? err : out, err, ToolViewSetup(options.quiet, true, err));
  if (events != nullptr) {
    view.SetProgressListener([events](const char* pass, int32_t percent) { events->Progress(pass, percent); });
  }
  if (options.verbose) TellDefaults(options, err);
  // A link command that is no single request is the download.
  const UnitRequest* request = FindCliCommand(options.command)->request;
  // verify, identify, backup: they read the unit and write nothing.
  const bool reads = FindCliCommand(options.command)->readsUnitState;
  const bool download = request == nullptr && !reads;
  const bool takesImage = download || options.command == CliCommand::kVerify;
  std::vector<RunInput> inputs;
  if (takesImage) inputs.push_back({"image", options.image});
  if (reads && !UnitStateRefusal(options).empty()) {
    return Refused("backup file refused", UnitStateRefusal(options), err, facts);
  }
  const std::string clash = options.trace == "-" ? std::string() : OutputClash("--trace", options.trace, inputs);
  if (!clash.empty()) return Refused("trace file refused", clash, err, facts);
  std::vector<RunOutput> outputs = StreamOutputs(out, err);
  if (!options.trace.empty() && options.trace != "-") outputs.push_back({"--trace", options.trace});
  const std::string mixed = OutputsClash(outputs);
  if (!mixed.empty()) return Refused("outputs refused", mixed, err, facts);
  PreparedImage image;
  image.ForceImage(options.forceImage);
  if (takesImage) {
    if (!image.Prepare(options.image, &view, err)) {
      facts->imageSize = image.KnownSize();
      return Refused("image refused", image.Refusal(), err, facts);
    }
    if (!image.Finding().empty()) facts->warnings.push_back(image.Finding() + "; downloading it anyway (--force-image)");
    facts->imageSize = image.Size();
    facts->imageSha256 = image.Sha256();
    if (!image.Matches(options.expectSha256)) return Refused("image refused", image.Refusal(), err, facts);
    if (!options.quiet) std::fprintf(err, "lorvane-iap: image %s\n", image.Identity().c_str());
  }
  TraceFile traceFile;
  std::string refusal;
  if (!traceFile.Open(options.trace, inputs, err, &refusal)) return Refused("trace file refused", refusal, err, facts);
  CliTrace trace(traceFile.Get(), options.traceLimit);
  // Always installed: a failure is explained from the last attempt.
  ScopedTraceSink installed(&trace);
  trace.Note(commandLine);
  int code = kExitLinkFailed;
  // From the link's opening to its closing Ctrl-C ends the run the same way
  // whatever runs: the link closed, the summary given, status 130.
  s_interrupted.store(false);
  g_bCommandAborted.store(false);
  InterruptGuard guard(OnInterrupt);
  bool opened = false;
  {
    WaitTicker ticker(&view, DownloadWait::kConnect);
    opened = OpenCliLink(options, &view, &facts->detail, &facts->warnings);
  }
  if (opened && s_interrupted.load()) {
    view.ShowStatus(kTextAborted);
    facts->outcome = view.LastStatus();
    code = kExitInterrupted;
    CloseCliLink(&view);
  } else if (opened) {
    for (const std::string& warning : facts->warnings) {
      std::fprintf(err, "lorvane-iap: warning: %s\n", Printable(warning).c_str());
    }
    std::string content;
    CliRounds rounds(options, &view, &trace, err);
    code = download ? RunDownloadCommand(options, image.Path(), image.Size(), &view, &rounds, &trace, err)
           : reads  ? RunUnitStateCommand(options, image.Path(), &view, &rounds, out, err, facts)
                    : RunRequest(*request, options, &view, &content);
    if (code != kExitOk && !download && s_interrupted.load()) {
      // Said once, whatever the command showed before the stop.
      view.ShowStatus(kTextAborted);
      code = kExitInterrupted;
    }
    facts->outcome = view.LastStatus();
    facts->tally = trace.Tally();
    const DownloadFindings& found = view.Findings();
    if (download) {
      facts->health = found.health;
      facts->readBackWhy = found.readBackWhy;
      facts->imageReadBack = found.imageReadBack;
      facts->recordReadBack = found.recordReadBack;
      facts->imageCompared = found.imageCompared;
      facts->rounds = RoundsOf(found.rounds, rounds.Why());
      facts->pagesSkipped = found.pagesSkipped;
      facts->flashCompared = found.flashCompared;
      facts->imageHeld = found.imageHeld;
      facts->recordWritten = found.holds.recordSent;
      facts->alreadyCurrent = code == kExitOk && found.alreadyCurrent;
      if (facts->alreadyCurrent && !options.quiet) {
        std::fprintf(options.json || events != nullptr ? err : out, "%s\n", kTextAlreadyCurrent);
      }
      if (code == kExitInterrupted) facts->failedStep = StepText(found.abortedStep);
      // Whatever stopped it, the operator learns what the unit now holds.
      if (code != kExitOk) facts->unitHolds = UnitHoldsText(found);
    }
    if ((code == kExitNotConfirmed || code == kExitNotLeft) && !reads) Explain(options, found, trace.Last(), facts);
    if (code == kExitOk && request != nullptr && request->showsData) {
      facts->data = content;
      if (!options.json) {
        std::fprintf(out, "%s\n", content.c_str());
        std::fflush(out);
      }
    }
    CloseCliLink(&view);
  } else {
    facts->outcome = view.LastStatus();
    if (s_interrupted.load()) code = kExitInterrupted;
  }
  g_bCommandAborted.store(false);
  if (!facts->detail.empty()) std::fprintf(err, "lorvane-iap: %s\n", Printable(facts->detail).c_str());
  if (!facts->unitHolds.empty()) std::fprintf(err, "lorvane-iap: %s\n", facts->unitHolds.c_str());
  facts->tally = trace.Tally();
  trace.Note("outcome: " + facts->outcome + " (exit code " + std::to_string(code) + ")");
  return code;
}

}  // namespace

int RunIapCli(int argc, char** argv, FILE* out, FILE* err) {
  const auto started = std::chrono::steady_clock::now();
  CliOptions options;
  std::string error;
  if (!ParseCliOptions(argc, argv, &options, &error)) {
    // The help of the command at fault lists what applies to it.
    const std::string command = options.command == CliCommand::kNone ? "" : std::string(CommandName(options.command)) + " ";
    std::fprintf(err, "lorvane-iap: %s\nTry 'lorvane-iap %s--help'.\n", Printable(error).c_str(), command.c_str());
    if (options.json) {
      std::fprintf(out, "%s\n", JsonLine(UsageErrorJson(options, error)).c_str());
      std::fflush(out);
    }
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(options.helpText.c_str(), out);
    return kExitOk;
  }
  if (RootNotToldYet()) std::fputs(kRootWord, err);
  const CliCommandEntry* command = FindCliCommand(options.command);
  if (command->runAlone != nullptr) return command->runAlone(options, out, err);
  if (!options.hostsFile.empty()) return RunFleetCommand(options, out, err);
  RunFacts facts;
  std::unique_ptr<EventLines> events;
  if (options.jsonLines) {
    events = std::make_unique<EventLines>(out, EventUnit(options));
    events->Begin(options);
  }
  facts.exitCode = RunCommand(options, CommandLine(argc, argv), out, err, &facts, events.get());
  facts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (options.json) {
    std::fprintf(out, "%s\n", JsonLine(RunSummaryJson(options, facts)).c_str());
    std::fflush(out);
  }
  if (events) events->End(RunSummaryJson(options, facts));
  return facts.exitCode;
}
