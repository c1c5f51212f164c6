// What one soak download came to, judged from the tool's last status text
// and exit code against what the simulated unit saw and holds afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace measure {

// The worker's status texts, as the tool prints them.
extern const char* const kTextNoLink;         // no bootloader answer in 31 handshakes
extern const char* const kTextEraseError;
extern const char* const kTextWriteError;
extern const char* const kTextWriteFinished;  // the last text when the record or the leave failed
extern const char* const kTextComplete;
extern const char* const kTextVerifyFinished;  // the last text when the record or the leave failed after the read-back
extern const char* const kTextExitError;      // the leave was confirmed on a link that misbehaved: "Exit Error..."
extern const char* const kTextVerifyError;    // the read-back found a difference or got no answer: "Verify Error..." 
const std::vector<std::string>& StatusTexts();

struct Evidence {
  bool hung = false;           // still running at its bound
  int exitCode = -1;           // -1 when it did not exit by itself (a signal ended it)
  std::string status;          // the last status text printed, "" if none
  bool imageInFlash = false;   // the flash from the image start holds the image
  bool recordRight = false;    // the information record gives the image start and size
  bool recordErased = false;
  uint32_t enterFrames = 0;    // request frames the unit's bootloader took, by command
  uint32_t eraseFrames = 0;
  uint32_t writeFrames = 0;
};

enum class Verdict { kCompleted, kFailedRightly, kWrongText, kFalseSuccess, kHang };

// why: one line for the report when the verdict is not kCompleted or kFailedRightly.
Verdict Judge(const Evidence& e, std::string* why);

}  // namespace measure
