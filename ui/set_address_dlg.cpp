/*
 * Ties the start-address dialog's edit control to m_strStartAddr, so UpdateData moves the text
 * unparsed in either direction.
 */
#include "ui/set_address_dlg.h"

Cdlg_SetAddress::Cdlg_SetAddress(CWnd* pParent) : CDialog(IDD, pParent) {}

Cdlg_SetAddress::~Cdlg_SetAddress() = default;

void Cdlg_SetAddress::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_SET_START_ADDR, m_strStartAddr);
}

BEGIN_MESSAGE_MAP(Cdlg_SetAddress, CDialog)
END_MESSAGE_MAP()
