// Windows and controls of the dialog platform stand-in.
//
// A CWnd wraps a window handle (HWND). Handles are numbers that are never
// reused, so a handle kept after its window was destroyed simply finds
// nothing.
//
// Threads: every call belongs to the window's thread, except the setters
// marked "any thread". Called from another thread, those carry the change to
// the window's thread (queued, in the order of the calls) and return at once:
// they never touch a widget there, never wait for a busy window, and a
// change that arrives after the window has gone is dropped.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "dialog/window_types.h"

class CWnd;

// Message maps: a table of handlers per class, searched from the most
// derived class to its bases.
using WndVoidHandler = void (CWnd::*)();
using WndCursorHandler = HCURSOR (CWnd::*)();

struct MessageMapEntry {
  UINT message;  // 0 ends the table
  UINT code;     // notification code of WM_COMMAND
  int id;        // control id of WM_COMMAND
  WndVoidHandler onVoid;
  WndCursorHandler onCursor;
};

struct MessageMap {
  const MessageMap* (*base)();
  const MessageMapEntry* entries;
};

#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const MessageMap* GetThisMessageMap();     \
  const MessageMap* GetMessageMap() const override; \
                                                    \
 private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
  const MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const MessageMap* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                    \
    using TheBaseClass = baseClass;                                                 \
    static const MessageMapEntry s_entries[] = {
#define ON_WM_PAINT() {WM_PAINT, 0, 0, static_cast<WndVoidHandler>(&ThisClass::OnPaint), nullptr},
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0, nullptr, static_cast<WndCursorHandler>(&ThisClass::OnQueryDragIcon)},
#define ON_COMMAND(id, fn) {WM_COMMAND, BN_CLICKED, id, static_cast<WndVoidHandler>(&ThisClass::fn), nullptr},
#define ON_BN_CLICKED(id, fn) {WM_COMMAND, BN_CLICKED, id, static_cast<WndVoidHandler>(&ThisClass::fn), nullptr},
#define ON_CBN_DROPDOWN(id, fn) {WM_COMMAND, CBN_DROPDOWN, id, static_cast<WndVoidHandler>(&ThisClass::fn), nullptr},
#define END_MESSAGE_MAP()                                                          \
      {0, 0, 0, nullptr, nullptr}};                                                \
    static const MessageMap s_map = {&TheBaseClass::GetThisMessageMap, s_entries}; \
    return &s_map;                                                                 \
  }

class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND GetSafeHwnd() const { return m_hWnd; }
  // Binds this object to an existing window (a dialog's control).
  BOOL Attach(HWND hWnd);
  HWND Detach();

  // Any thread.
  void SetWindowText(LPCSTR text);
  void GetWindowText(std::string& text) const;
  int GetWindowTextLength() const;
  // The grey hint an edit box shows while it is empty (the window's thread).
  void SetCueBanner(LPCSTR text);
  // The text shown while the pointer rests on the control (the window's
  // thread); an empty text removes it.
  void SetToolTip(LPCSTR text);
  std::string GetToolTip() const;

  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  // True while the window is minimised.
  BOOL IsIconic() const;
  void GetClientRect(RECT* rect) const;
  int GetDlgCtrlID() const;
  // Returns null: the window that had the focus is not tracked.
  CWnd* SetFocus();
  void Invalidate(BOOL erase = TRUE);
  void UpdateWindow();

  // A control of this dialog by id, as an object owned by this window (null
  // when there is none).
  CWnd* GetDlgItem(int id) const;
  // Any thread.
  void SetDlgItemText(int id, LPCSTR text);
  int GetDlgItemText(int id, std::string& text) const;

  // Large (TRUE) or small icon of a top-level window; returns the previous one.
  HICON SetIcon(HICON icon, BOOL bigIcon);
  HICON GetIcon(BOOL bigIcon) const;

  // A timer of this window (the window's thread): OnTimer(id) runs on the
  // window's thread every elapseMs until KillTimer(id) or the window goes.
  // Setting an id again restarts it. Returns id, or 0 on failure.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
  BOOL KillTimer(UINT_PTR id);
  virtual void OnTimer(UINT_PTR id) {}

  // The default handling of a message. Only WM_ICONERASEBKGND (wParam: the
  // HDC to erase with) does something here.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  virtual const MessageMap* GetMessageMap() const;

  // Entry points for the platform: run the message map's handler for a
  // message. False (or null) when the map has none.
  bool DispatchCommand(int id, UINT code);
  bool DispatchPaint();
  HCURSOR DispatchQueryDragIcon();

  HWND m_hWnd = nullptr;

 protected:
  static const MessageMap* GetThisMessageMap();
  // Default handlers, for maps that name them without a class of their own.
  void OnPaint();
  HCURSOR OnQueryDragIcon();

 private:
  const MessageMapEntry* FindEntry(UINT message, UINT code, int id) const;

  mutable std::map<int, std::unique_ptr<CWnd>> m_items;
  std::string m_strToolTip;
  HWND m_hToolTip = nullptr;
};

class CButton : public CWnd {
 public:
  // Check boxes.
  void SetCheck(int state);
  int GetCheck() const;
};

class CStatic : public CWnd {};

class CEdit : public CWnd {};

class CProgressCtrl : public CWnd {
 public:
  void SetRange(short lower, short upper);
  void GetRange(int& lower, int& upper) const;
  // Any thread. From the window's thread it returns the previous position;
  // from another thread the position is queued and the result is 0.
  int SetPos(int pos);
  int GetPos() const;
};

class CComboBox : public CWnd {
 public:
  // Returns the new item's index.
  int AddString(LPCSTR text);
  int GetCount() const;
  // The selected item, or CB_ERR when none is (also when the text in the
  // edit field no longer matches the selected item).
  int GetCurSel() const;
  int SetCurSel(int index);
  void GetLBText(int index, std::string& text) const;
  void ResetContent();
};
