// Dialogs of the dialog platform stand-in: a window built from a dialog
// template, run modally (DoModal) or shown modeless (Create), with data
// exchange between controls and members and the default OK and Cancel.
// All calls belong to the window's thread.
#pragma once

#include <string>

#include "dialog/dialog_template.h"
#include "dialog/wnd.h"

// Message of the integer exchange when the control's text is not a number.
constexpr const char* kTextEnterInteger = "请输入一个整数。";

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

  // The control an exchange works on; it gets the focus if the exchange fails.
  HWND PrepareCtrl(int id);
  // Ends the exchange: the focus goes to the last prepared control and the
  // exchange functions that follow do nothing.
  void Fail();

  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
  bool m_bFailed = false;
  HWND m_hLastControl = nullptr;
};

// Binds a control object to the dialog's control (once).
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// The control's text and a member, both ways.
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
// A decimal integer ("%d" when written). Reading text that is not an
// integer shows kTextEnterInteger and fails the exchange; value keeps its
// previous value.
void DDX_Text(CDataExchange* pDX, int id, int& value);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  // Builds the window, initialises it, runs it until EndDialog and destroys
  // it. Returns the value given to EndDialog, or -1 when the template is
  // missing.
  virtual INT_PTR DoModal();
  // Builds, initialises and shows the window without waiting (the window's
  // thread keeps running its event loop). EndDialog then only hides it.
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  BOOL DestroyWindow();
  void EndDialog(int result);
  // Last value given to EndDialog (0 before).
  int GetModalResult() const { return m_nModalResult; }

  // TRUE: controls to members; FALSE: members to controls. FALSE when a
  // read failed (the failing exchange has told the operator).
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  // Adds the template's list items, writes the members to the controls and
  // returns TRUE (the focus then goes to the first tab stop).
  virtual BOOL OnInitDialog();
  // Reads the controls; ends the dialog with IDOK unless the read failed.
  virtual void OnOK();
  // Ends the dialog with IDCANCEL.
  virtual void OnCancel();

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);
  DECLARE_MESSAGE_MAP()

 private:
  BOOL BuildAndInit();

  UINT m_nTemplateId;
  CWnd* m_pParentWnd;
  int m_nModalResult = 0;
  bool m_bEnded = false;
};

// Enables hosting of embedded controls; nothing to set up here.
void AfxEnableControlContainer();

// Shows a message to the operator and waits for the answer (IDOK).
// The button pressed: IDOK for MB_OK; IDYES or IDNO for MB_YESNO.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK);
// Replaces the message box (tests); null restores it.
using MessageBoxHook = int (*)(LPCSTR text, UINT type);
void AfxSetMessageBoxHook(MessageBoxHook hook);
