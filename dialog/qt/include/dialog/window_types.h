// Types and constants of the dialog platform stand-in: messages, styles,
// command ids and the other small values the window code spells the
// class library's way. The numeric values are this stand-in's own.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// Messages that reach message maps or CWnd::SendMessage.
constexpr UINT WM_COMMAND = 0x0001;
constexpr UINT WM_PAINT = 0x0002;
constexpr UINT WM_QUERYDRAGICON = 0x0003;
constexpr UINT WM_ICONERASEBKGND = 0x0004;

// Notification code of WM_COMMAND for a button press.
constexpr UINT BN_CLICKED = 0;
// A combo box is about to show its list.
constexpr UINT CBN_DROPDOWN = 7;

// Command ids of the dialog's own OK and Cancel, also its results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
// Id of a control that has none.
constexpr int IDC_STATIC = -1;

// Window styles (high half of a style word).
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_VISIBLE = 0x40000000u;
constexpr DWORD WS_DISABLED = 0x20000000u;
constexpr DWORD WS_CAPTION = 0x10000000u;
constexpr DWORD WS_SYSMENU = 0x08000000u;
constexpr DWORD WS_BORDER = 0x04000000u;
constexpr DWORD WS_VSCROLL = 0x02000000u;
constexpr DWORD WS_HSCROLL = 0x01000000u;
constexpr DWORD WS_GROUP = 0x00800000u;
constexpr DWORD WS_TABSTOP = 0x00400000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00200000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00100000u;
// Dialog styles.
constexpr DWORD DS_MODALFRAME = 0x00080000u;
constexpr DWORD DS_SETFONT = 0x00040000u;
// Extended window style: the window has a taskbar button.
constexpr DWORD WS_EX_APPWINDOW = 0x00000001u;

// Control styles (low half; their meaning depends on the control's kind).
constexpr DWORD SS_LEFT = 0x0000u;
constexpr DWORD SS_NOTIFY = 0x0100u;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001u;
constexpr DWORD BS_AUTOCHECKBOX = 0x0002u;
constexpr DWORD ES_MULTILINE = 0x0001u;
constexpr DWORD ES_AUTOHSCROLL = 0x0002u;
constexpr DWORD ES_AUTOVSCROLL = 0x0004u;
constexpr DWORD CBS_DROPDOWN = 0x0001u;
constexpr DWORD CBS_DROPDOWNLIST = 0x0002u;
constexpr DWORD CBS_AUTOHSCROLL = 0x0004u;
constexpr DWORD PBS_SMOOTH = 0x0001u;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// Check box states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

// Combo box: no item selected.
constexpr int CB_ERR = -1;

// GetSystemMetrics indexes.
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;

// Message box types.
constexpr UINT MB_OK = 0x0000u;
constexpr UINT MB_YESNO = 0x0004u;
constexpr UINT MB_TYPEMASK = 0x000Fu;
constexpr UINT MB_ICONQUESTION = 0x0020u;
constexpr UINT MB_ICONEXCLAMATION = 0x0030u;
constexpr UINT MB_ICONMASK = 0x00F0u;
constexpr UINT MB_DEFBUTTON2 = 0x0100u;
constexpr UINT MB_DEFMASK = 0x0F00u;
