// The start-address dialog (template 130). The program holds it but never
// shows it: the image always starts at 0x08004000.
#pragma once

#include <string>

#include "dialog/dialog.h"
#include "ui/resource.h"

class Cdlg_SetAddress : public CDialog {
 public:
  explicit Cdlg_SetAddress(CWnd* pParent = nullptr);
  ~Cdlg_SetAddress() override;

  enum { IDD = IDD_SET_ADDRESS };

  std::string m_strStartAddr;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  DECLARE_MESSAGE_MAP()
};
