#include "dialog/wnd.h"

CWnd::CWnd() = default;
CWnd::~CWnd() = default;

BOOL CWnd::Attach(HWND hWnd) {
  if (hWnd == nullptr) return FALSE;
  m_hWnd = hWnd;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hWnd = m_hWnd;
  m_hWnd = nullptr;
  return hWnd;
}

int CWnd::GetWindowTextLength() const {
  std::string text;
  GetWindowText(text);
  return static_cast<int>(text.size());
}

const MessageMap* CWnd::GetThisMessageMap() {
  static const MessageMapEntry s_entries[] = {{0, 0, 0, nullptr, nullptr}};
  static const MessageMap s_map = {nullptr, s_entries};
  return &s_map;
}

const MessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

const MessageMapEntry* CWnd::FindEntry(UINT message, UINT code, int id) const {
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base != nullptr ? map->base() : nullptr) {
    for (const MessageMapEntry* entry = map->entries; entry->message != 0; ++entry) {
      if (entry->message != message) continue;
      if (message == WM_COMMAND && (entry->code != code || entry->id != id)) continue;
      return entry;
    }
  }
  return nullptr;
}

bool CWnd::DispatchCommand(int id, UINT code) {
  const MessageMapEntry* entry = FindEntry(WM_COMMAND, code, id);
  if (entry == nullptr || entry->onVoid == nullptr) return false;
  (this->*entry->onVoid)();
  return true;
}

bool CWnd::DispatchPaint() {
  const MessageMapEntry* entry = FindEntry(WM_PAINT, 0, 0);
  if (entry == nullptr || entry->onVoid == nullptr) return false;
  (this->*entry->onVoid)();
  return true;
}

HCURSOR CWnd::DispatchQueryDragIcon() {
  const MessageMapEntry* entry = FindEntry(WM_QUERYDRAGICON, 0, 0);
  if (entry == nullptr || entry->onCursor == nullptr) return OnQueryDragIcon();
  return (this->*entry->onCursor)();
}

HCURSOR CWnd::OnQueryDragIcon() { return nullptr; }
