// Resource ids of the window: templates, icon, control ids.
#pragma once

#include "platform/win_types.h"
#include "protocol/download_view.h"

constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDD_VANTOR_DIALOG = 102;
constexpr UINT IDD_SET_ADDRESS = 130;

// Template 102.
constexpr int IDC_OPEN_SERIAL = 1000;
constexpr int IDC_PORT_LIST = 1002;
constexpr int IDC_BAUD_LIST = 1003;
constexpr int IDC_STATUS = kIdcStatus;  // 1005
constexpr int IDC_SELECT_FILE = 1006;
constexpr int IDC_FILE_INFO = 1007;
constexpr int IDC_DOWNLOAD = 1008;
constexpr int IDC_PROGRESS = kIdcProgress;  // 1009
constexpr int IDC_PERCENT = kIdcPercent;    // 1010
constexpr int IDC_ABORT = 1011;
constexpr int IDC_ENTER_IAP = 1012;
constexpr int IDC_START_ADDR = 1013;
constexpr int IDC_IMAGE_SIZE = 1014;
constexpr int IDC_CHIP = 1015;
constexpr int IDC_EXIT_IAP = 1016;
constexpr int IDC_READ_FLASH = 1017;
constexpr int IDC_WRITE_FLASH = 1018;
constexpr int IDC_FLASH_ADDR = 1019;
constexpr int IDC_BYTE_COUNT = 1020;
constexpr int IDC_FLASH_CONTENT = 1021;
constexpr int IDC_FUN1 = 1022;
constexpr int IDC_FUN2 = 1023;
constexpr int IDC_IP_ADDR = 1024;
constexpr int IDC_NET_PORT = 1025;
constexpr int IDC_CONNECT = 1026;
// The chosen image's pages and SHA-256 (its first 16 digits; all of it in
// the label's tooltip).
constexpr int IDC_IMAGE_ID = 1027;
// The download's rate and time left, over the whole job.
constexpr int IDC_JOB_LINE = 1028;

// Template 130.
constexpr int IDC_SET_START_ADDR = 1012;
