// What one soak download came to, judged from the tool's last status text
// and exit code against what the simulated unit saw and holds afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace measure {

// The worker's status texts, as the tool prints them. A text ending in '*'
// stands for every text that begins with the rest.
extern const char* const kTextNoLink;         // no bootloader answer in 31 handshakes
extern const char* const kTextEraseError;
extern const char* const kTextWriteError;
extern const char* const kTextWriteFinished;  // never the last text: a failure after it says what failed
extern const char* const kTextComplete;
extern const char* const kTextVerifyFinished;  // never the last text either
extern const char* const kTextExitError;      // "Exit Error...": the exit not confirmed, or confirmed on a link that misbehaved
extern const char* const kTextVerifyError;    // "Verify Error...": the read-back found a difference or got no answer
extern const char* const kTextRecordError;    // the record not confirmed: the unit will not start the image
extern const char* const kTextImageEmpty;     // an empty image, refused before the link opens
extern const char* const kTextNoReads;        // a unit that cannot read, refused before the first erase
extern const char* const kTextOtherUnit;      // another unit behind the link's name, refused after a reopen
const std::vector<std::string>& StatusTexts();

struct Evidence {
  bool hung = false;           // still running at its bound
  int exitCode = -1;           // -1 when it did not exit by itself (a signal ended it)
  std::string status;          // the last status text printed, "" if none
  int rounds = 1;              // the rounds the tool began (a later round goes on over what earlier ones left)
  uint32_t imageSize = 0;
  bool imageInFlash = false;   // the flash from the image start holds the image
  bool recordRight = false;    // the information record gives the image start and size
  bool recordErased = false;
  uint32_t enterFrames = 0;    // request frames the unit's bootloader took, by command
  uint32_t eraseFrames = 0;
  uint32_t writeFrames = 0;
  bool cannotRead = false;          // the unit's bootloader does not read, or reads in another shape
  uint32_t changesOnOtherUnit = 0;  // erases and writes that reached another unit behind the same name
  bool heldImage = false;           // the unit held the image and its record before the download
  bool saidAlreadyCurrent = false;  // the tool said the unit already held them and nothing was written
};

enum class Verdict { kCompleted, kFailedRightly, kWrongText, kFalseSuccess, kHang };

// why: one line for the report when the verdict is not kCompleted or kFailedRightly.
Verdict Judge(const Evidence& e, std::string* why);

}  // namespace measure
