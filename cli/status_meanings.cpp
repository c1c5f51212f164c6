#include "cli/status_meanings.h"

#include "app/download_control.h"
#include "app/link_control.h"
#include "app/single_commands.h"
#include "protocol/download_thread.h"

namespace {
// The window's text for a chosen file that is not there starts so; the
// file's name follows.
const char kFileMissingStart[] = "找不到文件";
}  // namespace

const std::vector<StatusMeaning>& StatusMeanings() {
  static const std::vector<StatusMeaning> kMeanings = {
      {kTextNetConnected, "the TCP link to the unit is up", ""},
      {kTextNetConnectFailed, "the TCP connect failed",
       "check the address, the port (default 8899) and that the unit is on and reachable"},
      {kTextNetDisconnected, "the TCP link was closed", ""},
      {kTextSerialOpened, "the serial port is open", ""},
      {kTextSerialOpenFailed, "the serial port could not be opened",
       "check the port name, the port map (lorvane-iap ports), the dialout group and whether another program "
       "holds the port"},
      {kTextSerialClosed, "the serial port was closed", ""},
      {kTextCloseNetFirst, "close the TCP link first", "one link at a time"},
      {kTextCloseSerialFirst, "close the serial port first", "one link at a time"},
      {"请先连接天线!", "no link is open", "connect or open the port first"},
      {"请先选择下载文件!", "no image was chosen", "choose the image"},
      {kTextFileTypeRefused, "not a .bin file, or a file type not taken", "choose a .bin or .hex image"},
      {kFileMissingStart, "the chosen file does not exist", "choose it again"},
      {kTextWorkerBusy, "a download is running", "wait for it to end"},
      {"无法启动下载线程，请重试", "the system gave no thread for the download", "try again"},
      {kTextDownloading, "downloading", "wait; Ctrl-C aborts"},
      {kTextAborted, "aborted", "download again: the unit stays in its bootloader with no record"},
      {kTextImageTooLarge, "the image is larger than 261119 bytes", "nothing was sent; use a smaller image"},
      {kTextImageEmpty, "the image holds no bytes", "nothing was sent; choose the right image"},
      {kTextImageUnreadable, "the image file could not be read", "nothing was erased; check the file"},
      {kTextImageChanged, "the image file changed since it was chosen", "nothing was erased; choose it again"},
      {kTextCheckLink, "the unit did not answer, or did not confirm the command",
       "check the cable, port, baud rate or address, and power; read and write need enter first"},
      {kTextEraseError, "the unit did not confirm the erase", "download again"},
      {kTextEnterIapDone, "the unit is in its bootloader", ""},
      {kTextExitIapDone, "the unit left its bootloader", ""},
      {kTextReadFlashDone, "flash read", ""},
      {kTextWriteFlashDone, "flash written", ""},
  };
  return kMeanings;
}

const StatusMeaning* MeaningOf(const std::string& text) {
  for (const StatusMeaning& entry : StatusMeanings()) {
    if (text == entry.text) return &entry;
  }
  if (text.compare(0, sizeof kFileMissingStart - 1, kFileMissingStart) == 0) {
    for (const StatusMeaning& entry : StatusMeanings()) {
      if (std::string(entry.text) == kFileMissingStart) return &entry;
    }
  }
  return nullptr;
}
