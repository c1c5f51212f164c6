// The dialog platform on the real Win32 dialog manager (under Wine): modal
// runs and their results, data exchange on real controls, texts through
// the wide calls, and setters from another thread that never wait for the
// window and keep their order.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "dialog/dialog.h"

namespace {
constexpr UINT kIddProbe = 900;
constexpr int kIdcLabel = 10;
constexpr int kIdcNumber = 12;
constexpr int kIdcList = 14;
constexpr int kIdcBar = 15;
constexpr int kIdcHidden = 16;
constexpr DWORD kEdit = WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
const DialogItem kProbeItems[] = {
    {kIdcLabel, ControlKind::kStatic, "状态", 10, 8, 120, 8, WS_VISIBLE | SS_LEFT, nullptr},
    {kIdcNumber, ControlKind::kEdit, "", 70, 20, 40, 14, kEdit, nullptr},
    {kIdcHidden, ControlKind::kPushButton, "进入IAP", 10, 60, 59, 15, WS_TABSTOP, nullptr},
    {kIdcList, ControlKind::kComboBox, "", 120, 40, 48, 60, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN,
     nullptr},
    {kIdcBar, ControlKind::kProgress, "Progress1", 10, 80, 150, 10, WS_VISIBLE | WS_BORDER | PBS_SMOOTH,
     "msctls_progress32"},
};
const DialogInitItem kProbeInit[] = {{kIdcList, "9600"}, {kIdcList, "波特率"}};
const DialogTemplate kProbeTemplate = {kIddProbe, "探针", "宋体", 9, 400, false, 0, 0, 200, 100,
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
                                       kProbeItems, std::size(kProbeItems), kProbeInit, std::size(kProbeInit)};
const DialogTemplate* const kProbeDialogs[] = {&kProbeTemplate};
const ResourceModule kProbeModule = {kProbeDialogs, 1, nullptr, 0};

constexpr auto kWaitLimit = std::chrono::seconds(20);

std::vector<std::string> g_messages;
int RecordMessage(LPCSTR text, UINT) {
  g_messages.emplace_back(text);
  return IDOK;
}

// Runs the window's messages until done() or the limit.
template <typename Done>
bool PumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + kWaitLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
  return true;
}

// A dialog whose initialisation runs a test step; the hidden button's
// command records where the focus is.
class ProbeDialog : public CDialog {
 public:
  ProbeDialog() : CDialog(kIddProbe) {}
  int m_nNumber = -1;
  HWND m_hFocusSeen = nullptr;
  std::function<void(ProbeDialog&)> onInit;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (onInit) onInit(*this);
    return TRUE;
  }
  void OnProbe() { m_hFocusSeen = GetFocus(); }

 protected:
  void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, kIdcNumber, m_nNumber); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbeDialog, CDialog)
ON_BN_CLICKED(kIdcHidden, OnProbe)
END_MESSAGE_MAP()

void PostCommand(HWND dialog, int id) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

class DialogPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxSetResourceModule(&kProbeModule);
    AfxSetMessageBoxHook(&RecordMessage);
    g_messages.clear();
  }
  void TearDown() override { AfxSetMessageBoxHook(nullptr); }
};

TEST_F(DialogPlatformTest, EndDialogDuringInitialisationEndsTheRunWithItsValue) {
  ProbeDialog dlg;
  bool shownInInit = true;
  dlg.onInit = [&](ProbeDialog& d) {
    shownInInit = d.IsWindowVisible() != FALSE;
    d.EndDialog(7);
  };
  EXPECT_EQ(dlg.DoModal(), 7);
  EXPECT_FALSE(shownInInit);
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST_F(DialogPlatformTest, OkReadsTheControlsAndRefusesTextThatIsNoInteger) {
  struct Case {
    const char* name;
    const char* typed;
    INT_PTR result;
    int number;  // the member afterwards; 5 before
    bool refused;
  };
  const Case cases[] = {
      {"integer with blanks and sign", " -42 ", IDOK, -42, false},
      {"letters after the digits", "12a", IDCANCEL, 5, true},
      {"beyond int", "2147483648", IDCANCEL, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_messages.clear();
    ProbeDialog dlg;
    dlg.m_nNumber = 5;
    HWND edit = nullptr;
    dlg.onInit = [&](ProbeDialog& d) {
      edit = d.GetDlgItem(kIdcNumber)->GetSafeHwnd();
      d.SetDlgItemText(kIdcNumber, c.typed);
      // OK as the operator presses it; a refused read leaves the dialog
      // open with the focus on the edit, and Cancel then ends it.
      PostCommand(d.GetSafeHwnd(), IDOK);
      PostCommand(d.GetSafeHwnd(), kIdcHidden);
      PostCommand(d.GetSafeHwnd(), IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(dlg.m_nNumber, c.number);
    if (c.refused) {
      EXPECT_EQ(g_messages, std::vector<std::string>{kTextEnterInteger});
      EXPECT_EQ(dlg.m_hFocusSeen, edit);
    } else {
      EXPECT_TRUE(g_messages.empty());
    }
  }
}

TEST_F(DialogPlatformTest, TextsCrossTheWideCallsIntact) {
  ProbeDialog dlg;
  ASSERT_TRUE(dlg.Create(kIddProbe));
  CComboBox list;
  list.Attach(dlg.GetDlgItem(kIdcList)->GetSafeHwnd());
  // The template's items come first, in order, none selected.
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetCurSel(), CB_ERR);
  EXPECT_EQ(list.AddString("串口号：COM3"), 2);
  EXPECT_EQ(list.SetCurSel(1), 1);
  std::string text;
  list.GetLBText(1, text);
  EXPECT_EQ(text, "波特率");
  list.GetLBText(2, text);
  EXPECT_EQ(text, "串口号：COM3");
  dlg.SetDlgItemText(kIdcLabel, "下载完成 ✓");
  dlg.GetDlgItemText(kIdcLabel, text);
  EXPECT_EQ(text, "下载完成 ✓");
  std::string caption;
  dlg.GetWindowText(caption);
  EXPECT_EQ(caption, "探针");
  EXPECT_FALSE(dlg.GetDlgItem(kIdcHidden)->IsWindowVisible());
  EXPECT_TRUE(dlg.DestroyWindow());
}

// The worker's calls while the window's thread is busy (here: waiting for
// the worker itself, as the main window's destructor does) must return at
// once, and arrive later in the order they were made.
TEST_F(DialogPlatformTest, SettersFromAnotherThreadNeverWaitAndKeepTheirOrder) {
  ProbeDialog dlg;
  ASSERT_TRUE(dlg.Create(kIddProbe));
  CProgressCtrl bar;
  bar.Attach(dlg.GetDlgItem(kIdcBar)->GetSafeHwnd());
  CWnd* label = dlg.GetDlgItem(kIdcLabel);
  constexpr int kCalls = 500;
  std::future<void> worker = std::async(std::launch::async, [&] {
    for (int i = 1; i <= kCalls; ++i) {
      dlg.SetDlgItemText(kIdcNumber, std::to_string(i).c_str());
      label->SetWindowText(i % 2 == 0 ? "偶" : "奇");
      bar.SetPos(i % 101);
    }
  });
  const bool returnedAtOnce = worker.wait_for(kWaitLimit) == std::future_status::ready;
  std::string number;
  dlg.GetDlgItemText(kIdcNumber, number);
  // A worker stuck on the window gets free once the window runs again.
  PumpUntil([&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  ASSERT_TRUE(returnedAtOnce) << "a setter waited for the window";
  EXPECT_NE(number, std::to_string(kCalls)) << "applied on the worker's thread";
  ASSERT_TRUE(PumpUntil([&] {
    dlg.GetDlgItemText(kIdcNumber, number);
    return number == std::to_string(kCalls);
  }));
  std::string parity;
  label->GetWindowText(parity);
  EXPECT_EQ(parity, "偶");
  EXPECT_EQ(bar.GetPos(), kCalls % 101);
  EXPECT_TRUE(dlg.DestroyWindow());
}
}  // namespace
