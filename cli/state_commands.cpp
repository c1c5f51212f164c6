#include "cli/state_commands.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/unit_state.h"
#include "cli/iap_cli.h"
#include "cli/output_guard.h"
#include "platform/file_io.h"
#include "util/printable.h"
#include "util/sha256.h"

namespace {
std::string Hex32(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

bool ReadImageBytes(const std::string& path, std::vector<BYTE>* bytes, std::string* why) {
  FILE* f = platform::OpenFileUtf8(path.c_str(), "rb");
  if (f == nullptr) {
    *why = "cannot read the image " + Printable(path) + ": " + std::strerror(errno);
    return false;
  }
  BYTE buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) *why = "cannot read the image " + Printable(path);
  return !failed;
}

// The backup's bytes into a file created now; false with why.
bool WriteBackup(const std::string& path, const std::vector<BYTE>& bytes, std::string* why) {
  if (platform::InspectPath(path.c_str()).exists) {
    *why = "backup file " + Printable(path) + " exists already; it is not overwritten";
    return false;
  }
  FILE* f = CreateOutput("backup file", path, false, {}, why);
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    *why = "writing backup file " + Printable(path) + " failed: " + std::strerror(errno);
    return false;
  }
  return true;
}

Json RecordJson(const UnitStateFindings& found) {
  if (!found.recordRead) return Json();
  return {{"bytes", RecordText(found.record)},
          {"valid", found.record.Valid()},
          {"start", Hex32(found.record.start)},
          {"size", found.record.size}};
}

void Say(FILE* out, const CliOptions& o, const std::string& line) {
  if (o.json || o.jsonLines) return;
  std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
}
}  // namespace

std::string UnitStateRefusal(const CliOptions& o) {
  if (o.command != CliCommand::kBackup) return std::string();
  if (platform::InspectPath(o.backupFile.c_str()).exists) {
    return "backup file " + Printable(o.backupFile) + " exists already; it is not overwritten";
  }
  if (!o.trace.empty() && o.trace != "-") {
    return OutputsClash({{"--trace", o.trace}, {"backup file", o.backupFile}});
  }
  return std::string();
}

int RunUnitStateCommand(const CliOptions& o, const std::string& imagePath, TerminalView* view, CliRounds* rounds,
                        FILE* out, FILE* err, RunFacts* facts) {
  UnitStateJob request;
  request.view = view;
  request.job = o.command == CliCommand::kVerify ? UnitJob::kVerify
                : o.command == CliCommand::kBackup ? UnitJob::kBackup
                                                   : UnitJob::kIdentify;
  std::vector<BYTE> image;
  std::string why;
  if (request.job == UnitJob::kVerify) {
    if (!ReadImageBytes(imagePath, &image, &why)) {
      facts->detail = why;
      return kExitUsage;
    }
    request.image = image.data();
    request.imageSize = static_cast<int32_t>(image.size());
  }
  request.backupSize = o.backupSize;
  request.rounds = o.rounds;
  request.reopener = rounds->Reopener();
  request.observer = rounds;
  const UnitStateFindings found = RunUnitState(request);
  const UnitStateOutcome outcome = found.outcome;
  view->FinishBar();
  facts->rounds = RoundsOf(found.rounds, rounds->Why());
  Json state = {{"record", RecordJson(found)}, {"left_bootloader", found.toldToLeave}};
  if (found.recordRead || found.toldToLeave) {
    if (!o.quiet) std::fprintf(err, "lorvane-iap: %s\n", found.toldToLeave ? kTextToldToLeave : kTextNotLeft);
  }
  if (found.failedStep != RoundStep::kNone && outcome == UnitStateOutcome::kFailed) {
    facts->failedStep = StepText(found.failedStep);
    facts->detail = found.detail;
  }
  int code = kExitNotConfirmed;
  const bool read = outcome == UnitStateOutcome::kRead;
  const std::string sha = read ? Sha256Hex(found.held.data(), found.held.size()) : std::string();
  if (request.job == UnitJob::kVerify) {
    state["equal"] = outcome == UnitStateOutcome::kSame;
    if (outcome == UnitStateOutcome::kSame || outcome == UnitStateOutcome::kDiffers) {
      state["image_equal"] = found.imageEqual;
      state["record_equal"] = found.recordEqual;
    }
    if (outcome == UnitStateOutcome::kSame) {
      Say(out, o, "the unit holds the image: " + std::to_string(image.size()) + " bytes at " + Hex32(kImageStartAddr) +
                      " and its record equal");
      code = kExitOk;
    } else if (outcome == UnitStateOutcome::kDiffers) {
      std::string text;
      if (!found.imageEqual) {
        text = "the image differs " + UnitDifferenceText(found.difference);
        char address[16];
        std::snprintf(address, sizeof address, "0x%08X", static_cast<unsigned>(found.difference.address));
        state["first_difference"] = {{"address", address}, {"file", found.difference.wrote}, {"unit", found.difference.read}};
      } else {
        BYTE expected[kRecordBytes];
        RecordBytes(kImageStartAddr, static_cast<DWORD>(image.size()), expected);
        UnitRecord want;
        std::memcpy(want.bytes, expected, kRecordBytes);
        text = "the image's bytes are equal, but the record reads " + RecordText(found.record) + " instead of " +
               RecordText(want);
      }
      facts->detail = text;
      Say(out, o, text);
    }
  } else if (outcome == UnitStateOutcome::kNoValidRecord) {
    Say(out, o, std::string(kTextNoValidRecord) + " (the record reads " + RecordText(found.record) + ")");
    state["image_valid"] = false;
    // An inventory's row: a unit without a valid record is a fact, not a
    // failed read; a backup without a size has nothing to copy.
    code = request.job == UnitJob::kIdentify ? kExitOk : kExitNotConfirmed;
    if (request.job == UnitJob::kBackup) facts->detail = "no valid record: give --size N to back up N bytes from 0x08004000";
  } else if (read) {
    state["image_valid"] = true;
    state["start"] = Hex32(found.readFrom);
    state["size"] = found.held.size();
    state["sha256"] = sha;
    facts->imageSize = static_cast<int64_t>(found.held.size());
    facts->imageSha256 = sha;
    code = kExitOk;
    if (request.job == UnitJob::kIdentify) {
      Say(out, o, "start  " + Hex32(found.readFrom) + "\nsize   " + std::to_string(found.held.size()) + "\nsha256 " + sha);
    } else if (WriteBackup(o.backupFile, found.held, &why)) {
      state["backup_file"] = o.backupFile;
      Say(out, o, "wrote " + std::to_string(found.held.size()) + " bytes from " + Hex32(found.readFrom) + " to " +
                      Printable(o.backupFile) + " (SHA-256 " + sha + ")");
    } else {
      facts->failedStep = "backup file";
      facts->detail = why;
      code = kExitNotConfirmed;
    }
  } else if (outcome == UnitStateOutcome::kAborted) {
    code = kExitInterrupted;
  }
  facts->unitState = state;
  return code;
}
