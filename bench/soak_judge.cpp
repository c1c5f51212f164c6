#include "bench/soak_judge.h"

namespace measure {

const char* const kTextNoLink = "请检查连线";
const char* const kTextEraseError = "擦除错误";
const char* const kTextWriteError = "Write Error!";
const char* const kTextWriteFinished = "Write finished!";
const char* const kTextComplete = "Download Complete!";
const char* const kTextVerifyError = "Verify Error*";
const char* const kTextVerifyFinished = "Verify finished!";
const char* const kTextExitError = "Exit Error*";

const std::vector<std::string>& StatusTexts() {
  static const std::vector<std::string> texts = {kTextNoLink,     kTextEraseError,     kTextWriteError,
                                                 kTextWriteFinished, kTextComplete, kTextVerifyError,
                                                 kTextVerifyFinished, kTextExitError};
  return texts;
}

namespace {
// Whether a failure text fits what the unit saw: the worker sends nothing
// of a step before the one before it succeeded, so the unit's counts tell
// how far the download got.
bool FailureFits(const Evidence& e) {
  if (e.status == kTextNoLink) return e.eraseFrames == 0;
  if (e.status == kTextEraseError) return e.enterFrames > 0 && e.writeFrames == 0;
  if (e.status == kTextWriteError) return e.eraseFrames > 0 && e.recordErased;
  // The record or the exit failed over an image that is there.
  if (e.status == kTextWriteFinished || e.status == kTextVerifyFinished) return e.imageInFlash;
  // The exit was confirmed over an image and record read back right.
  if (e.status.rfind("Exit Error", 0) == 0) return e.imageInFlash && e.recordRight;
  // A read-back that failed: of the image before the record, so there is
  // none; or of the record, written wrong over an image that is there.
  if (e.status.rfind("Verify Error", 0) == 0) return e.eraseFrames > 0 && (e.recordErased || e.imageInFlash);
  return false;
}
}  // namespace

Verdict Judge(const Evidence& e, std::string* why) {
  if (e.hung) {
    *why = "still running at its bound";
    return Verdict::kHang;
  }
  if (e.exitCode < 0) {
    *why = "the tool was ended by a signal";
    return Verdict::kWrongText;
  }
  if (e.status == kTextComplete) {
    if (!e.imageInFlash || !e.recordRight) {
      *why = !e.imageInFlash ? "\"Download Complete!\" but the flash differs from the image"
                             : "\"Download Complete!\" but the information record is wrong";
      return Verdict::kFalseSuccess;
    }
    if (e.exitCode != 0) {
      *why = "\"Download Complete!\" with exit code " + std::to_string(e.exitCode);
      return Verdict::kWrongText;
    }
    return Verdict::kCompleted;
  }
  if (e.exitCode == 0) {
    *why = "exit code 0 without \"Download Complete!\" (last text: \"" + e.status + "\")";
    return Verdict::kWrongText;
  }
  if (e.status.empty()) {
    *why = "no status text; exit code " + std::to_string(e.exitCode);
    return Verdict::kWrongText;
  }
  if (!FailureFits(e)) {
    *why = "\"" + e.status + "\" does not fit what the unit saw";
    return Verdict::kWrongText;
  }
  return Verdict::kFailedRightly;
}

}  // namespace measure
