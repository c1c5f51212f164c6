/*
 * Describes the program's two dialogs and its icon as constant tables and hands them to the dialog
 * framework in one registration. The item tables feed the two templates, the templates and the
 * icon list feed one module, and the registration passes on that module's address. The tables
 * refer to each other by pointer, so nothing is copied here. Everything has static storage, so
 * those pointers hold until the process ends.
 */
#include "ui/resources.h"

#include "ui/resource.h"

namespace {
// Styles shared by the controls of a kind.
constexpr DWORD kLabel = SS_LEFT | WS_GROUP;
constexpr DWORD kButton = WS_TABSTOP;
// CBS_DROPDOWN keeps an edit field above the list, so the text read back may be one that no list
// entry has.
constexpr DWORD kList = CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
// ES_AUTOHSCROLL lets the text run past the box; without it typing would stop at the right edge,
// which matters in fields only 40 units wide.
constexpr DWORD kLineEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kShown = WS_VISIBLE;
// Adds no bit: a hidden control is still a row of its template, with its id and its place in the
// order, and counts towards the 38.
constexpr DWORD kHidden = 0;

using K = ControlKind;

// Template order is the tab order.
const DialogItem kVantorItems[] = {
    // Two lines of 280: a failure gives its reason and next step after the text.
    {IDC_STATUS, K::kStatic, "*", 24, 133, 280, 16, kLabel | kShown, nullptr},
    {IDC_OPEN_SERIAL, K::kPushButton, "打开串口", 315, 101, 50, 14, kButton | kShown, nullptr},
    // 60 wide rather than 48, so a busy port's mark fits: "COM12 (占用)".
    {IDC_PORT_LIST, K::kComboBox, "", 314, 31, 60, 60, kList | kShown, nullptr},
    {IDC_STATIC, K::kStatic, "串口号：", 314, 19, 50, 11, kLabel | kShown, nullptr},
    {IDC_STATIC, K::kStatic, "波特率：", 314, 54, 50, 11, kLabel | kShown, nullptr},
    {IDC_BAUD_LIST, K::kComboBox, "", 314, 67, 48, 86, kList | kShown, nullptr},
    {IDC_SELECT_FILE, K::kPushButton, "选择文件", 29, 39, 58, 16, kButton | kShown, nullptr},
    {IDC_FILE_INFO, K::kStatic, "请先选择文件", 14, 14, 282, 22, kLabel | kShown, nullptr},
    {IDC_DOWNLOAD, K::kPushButton, "下载", 28, 73, 59, 15, kButton | kShown, nullptr},
    {IDC_PROGRESS, K::kProgress, "Progress1", 23, 107, 178, 10, PBS_SMOOTH | WS_BORDER | kShown,
     "msctls_progress32"},
    {IDC_PERCENT, K::kStatic, "", 213, 106, 25, 12, kLabel | kShown, nullptr},
    {IDC_ABORT, K::kPushButton, "终止", 127, 73, 57, 16, kButton | kShown, nullptr},
    {IDC_STATIC, K::kStatic, "Start:", 129, 32, 30, 11, kLabel | kHidden, nullptr},
    {IDC_START_ADDR, K::kStatic, "Static", 165, 32, 50, 13, kLabel | kHidden, nullptr},
    {IDC_STATIC, K::kStatic, "Size:", 129, 44, 22, 9, kLabel | kShown, nullptr},
    {IDC_IMAGE_SIZE, K::kStatic, "Static", 165, 44, 46, 10, kLabel | kShown, nullptr},
    {IDC_CHIP, K::kCheckBox, "Check1", 306, 161, 10, 10, BS_AUTOCHECKBOX | WS_TABSTOP | kHidden, nullptr},
    {IDC_STATIC, K::kStatic, "STM32L051", 318, 161, 51, 13, kLabel | kHidden, nullptr},
    {IDC_ENTER_IAP, K::kPushButton, "进入IAP", 30, 193, 59, 15, kButton | kHidden, nullptr},
    {IDC_EXIT_IAP, K::kPushButton, "退出IAP", 111, 193, 59, 15, kButton | kHidden, nullptr},
    {IDC_READ_FLASH, K::kPushButton, "读Flash", 29, 212, 59, 15, kButton | kHidden, nullptr},
    {IDC_WRITE_FLASH, K::kPushButton, "写Flash", 113, 212, 59, 15, kButton | kHidden, nullptr},
    {IDC_FLASH_ADDR, K::kEdit, "", 57, 233, 40, 16, kLineEdit | kHidden, nullptr},
    {IDC_BYTE_COUNT, K::kEdit, "", 57, 257, 40, 16, kLineEdit | kHidden, nullptr},
    {IDC_STATIC, K::kStatic, "地址:0x", 27, 236, 30, 11, kLabel | kHidden, nullptr},
    {IDC_STATIC, K::kStatic, "字节数:", 25, 259, 29, 11, kLabel | kHidden, nullptr},
    {IDC_FLASH_CONTENT, K::kEdit, "", 122, 235, 195, 37, ES_MULTILINE | ES_AUTOVSCROLL | WS_BORDER | WS_TABSTOP | kHidden,
     nullptr},
    {IDC_STATIC, K::kStatic, "内容:", 100, 245, 21, 11, kLabel | kHidden, nullptr},
    {IDC_FUN1, K::kPushButton, "FUN1", 236, 206, 59, 15, kButton | kHidden, nullptr},
    {IDC_FUN2, K::kPushButton, "FUN2", 313, 206, 59, 15, kButton | kHidden, nullptr},
    {IDC_STATIC, K::kGroupBox, "功能定制", 230, 180, 148, 46, kHidden, nullptr},
    {IDC_IP_ADDR, K::kEdit, "", 51, 153, 100, 15, kLineEdit | kShown, nullptr},
    {IDC_STATIC, K::kStatic, "IP 地址:", 15, 156, 33, 8, kLabel | kShown, nullptr},
    {IDC_STATIC, K::kStatic, "端口号:", 157, 157, 29, 8, kLabel | kShown, nullptr},
    {IDC_NET_PORT, K::kEdit, "", 187, 152, 40, 16, kLineEdit | kShown, nullptr},
    {IDC_CONNECT, K::kPushButton, "连接天线", 239, 151, 50, 14, kButton | kShown, nullptr},
    // Added after the 36 of the first window, so the tab order of those
    // stays: the chosen image's pages and digest, and the download's rate
    // and time left under the bar.
    {IDC_IMAGE_ID, K::kStatic, "", 129, 56, 180, 10, kLabel | SS_NOTIFY | kShown, nullptr},
    {IDC_JOB_LINE, K::kStatic, "", 24, 121, 270, 8, kLabel | kShown, nullptr},
};
// The first window's 36 plus the two added rows. A row added or lost stops the build here, but two
// rows swapped pass, though the tab order changes.
static_assert(sizeof kVantorItems / sizeof kVantorItems[0] == 38, "template 102 holds 38 controls");

// Added to the rate list before the window's own initialisation.
const DialogInitItem kVantorInit[] = {
    {IDC_BAUD_LIST, "9600"},  {IDC_BAUD_LIST, "19200"},  {IDC_BAUD_LIST, "38400"},
    {IDC_BAUD_LIST, "57600"}, {IDC_BAUD_LIST, "115200"}, {IDC_BAUD_LIST, "256000"},
};

// The edit field's id, 1012, is also IDC_ENTER_IAP in template 102: ids are unique only within one
// template, so a lookup must go to the right dialog.
const DialogItem kSetAddressItems[] = {
    {IDOK, K::kPushButton, "OK", 27, 49, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | kShown, nullptr},
    {IDCANCEL, K::kPushButton, "Cancel", 100, 48, 50, 14, WS_TABSTOP | kShown, nullptr},
    {IDC_STATIC, K::kStatic, "程序起始地址: 0x", 21, 25, 62, 14, kLabel | kShown, nullptr},
    {IDC_SET_START_ADDR, K::kEdit, "", 84, 23, 75, 13, kLineEdit | kShown, nullptr},
};

// The ":/" path is a Qt resource path; the Win32 build finds its icon by the id instead.
const IconResource kIcons[] = {{IDR_MAINFRAME, ":/lorvane/icon128.png"}};
}  // namespace

// The values are positional, so their order must follow the struct's fields. The window driver
// finds the window by this exact caption, so both must change together. Controls must stay within
// 385 by 281: the lowest ends at 257 + 16 = 273.
const DialogTemplate kVantorDialogTemplate = {
    IDD_VANTOR_DIALOG,
    "QW-LORVANE_TOOL V2.0",
    "宋体",
    9,
    400,
    false,
    0,
    0,
    385,
    281,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    WS_EX_APPWINDOW,
    kVantorItems,
    sizeof kVantorItems / sizeof kVantorItems[0],
    kVantorInit,
    sizeof kVantorInit / sizeof kVantorInit[0],
};

// Nothing is preloaded into its controls, hence the null list with a count of 0.
const DialogTemplate kSetAddressTemplate = {
    IDD_SET_ADDRESS,
    "Dialog",
    "System",
    10,
    400,
    false,
    0,
    0,
    187,
    78,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    0,
    kSetAddressItems,
    sizeof kSetAddressItems / sizeof kSetAddressItems[0],
    nullptr,
    0,
};

namespace {
const DialogTemplate* const kDialogs[] = {&kVantorDialogTemplate, &kSetAddressTemplate};
// The 2 and the 1 are written by hand, unlike the templates' sizeof counts: a new row in either
// table needs its number raised here.
const ResourceModule kModule = {kDialogs, 2, kIcons, 1};
}  // namespace

// Both main functions call this before AfxWinMain, so the templates are in place when the main
// dialog is built.
void RegisterLorvaneResources() {
  // In the Qt build this call makes the linker keep the icon's data from the static library;
  // without it the path in the icon table could find nothing.
  LinkIconPicture();
  AfxSetResourceModule(&kModule);
}
