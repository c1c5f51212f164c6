// The texts a download shows in the status label, and the worker's fixed
// counts: the window, the command-line tool and their tests compare against
// them, so each is written once, here.
#pragma once

#include <cstdint>

// Status texts the worker shows.
constexpr const char* kTextCheckLink = "请检查连线";
constexpr const char* kTextEraseError = "擦除错误";
constexpr const char* kTextWriteError = "Write Error!";
constexpr const char* kTextWriteFinished = "Write finished!";
constexpr const char* kTextDownloadComplete = "Download Complete!";
// The image cannot be described by the erase request's one-byte page count.
constexpr const char* kTextImageTooLarge = "文件过大，不能超过261119字节";
// The image file could not be opened or read at the write step.
constexpr const char* kTextImageUnreadable = "读取下载文件失败";
// An empty image would leave the unit erased, with a record of no
// application: it is refused before anything is sent.
constexpr const char* kTextImageEmpty = "下载文件为空，请重新选择";
// The file no longer has the size it had when it was chosen: the erase and
// the information record were made for that size.
constexpr const char* kTextImageChanged = "下载文件已改变，请重新选择";
// The unit confirmed the exit, but the link misbehaved meanwhile: nothing
// read back before it proves what the unit then did.
constexpr const char* kTextExitUnclean = "Exit Error: link unclean while the unit left its bootloader";
// The record or the exit was not confirmed: a full bar over "Write
// finished!" would read as done, so the label says what it means.
constexpr const char* kTextRecordError = "Record Error: download again, the unit will not start it";
constexpr const char* kTextExitError = "Exit Error: image and record OK; unit may be in bootloader";

// The probe before the first erase got no read answered in the expected
// shape: the unit is refused while it still holds its old application.
constexpr const char* kTextNoReads = "this unit's bootloader does not answer reads: nothing was erased";

// Handshakes tried before the worker gives up, and the pause after each failure.
constexpr int kHandshakeTries = 31;
constexpr int32_t kHandshakePauseMs = 50;
constexpr int32_t kPieceSize = 64;
