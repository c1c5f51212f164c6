#include "dialog/win32/window_internal.h"

namespace platform::win32 {
namespace {
void PutWord(std::vector<WORD>& out, unsigned value) { out.push_back(static_cast<WORD>(value)); }
void PutDword(std::vector<WORD>& out, DWORD value) {
  PutWord(out, value & 0xFFFFu);
  PutWord(out, value >> 16);
}
void PutText(std::vector<WORD>& out, const char* text) {
  for (wchar_t unit : Wide(text)) PutWord(out, unit);
  PutWord(out, 0);
}
void PutOrdinal(std::vector<WORD>& out, WORD ordinal) {
  PutWord(out, 0xFFFF);
  PutWord(out, ordinal);
}

// The predefined classes by ordinal; the progress bar by the name the
// template gives it.
void PutClass(std::vector<WORD>& out, const DialogItem& item) {
  switch (item.kind) {
    case ControlKind::kPushButton:
    case ControlKind::kCheckBox:
    case ControlKind::kGroupBox:
      return PutOrdinal(out, 0x0080);
    case ControlKind::kEdit:
      return PutOrdinal(out, 0x0081);
    case ControlKind::kStatic:
      return PutOrdinal(out, 0x0082);
    case ControlKind::kComboBox:
      return PutOrdinal(out, 0x0085);
    case ControlKind::kProgress:
      return PutText(out, item.className != nullptr ? item.className : PROGRESS_CLASSA);
  }
}

}  // namespace

std::vector<WORD> TemplateBytes(const DialogTemplate& tmpl) {
  std::vector<WORD> out;
  PutWord(out, 1);       // version of the extended form
  PutWord(out, 0xFFFF);  // its signature
  PutDword(out, 0);      // help id
  PutDword(out, tmpl.exStyle);
  PutDword(out, tmpl.style);
  PutWord(out, static_cast<unsigned>(tmpl.itemCount));
  for (short v : {tmpl.x, tmpl.y, tmpl.cx, tmpl.cy}) PutWord(out, static_cast<WORD>(v));
  PutWord(out, 0);  // no menu
  PutWord(out, 0);  // the dialog class
  PutText(out, tmpl.caption);
  if ((tmpl.style & DS_SETFONT) != 0) {
    PutWord(out, static_cast<unsigned>(tmpl.pointSize));
    PutWord(out, static_cast<unsigned>(tmpl.weight));
    PutWord(out, (tmpl.italic ? 1u : 0u) | (DEFAULT_CHARSET << 8));
    PutText(out, tmpl.fontName);
  }
  for (size_t i = 0; i < tmpl.itemCount; ++i) {
    const DialogItem& item = tmpl.items[i];
    if (out.size() % 2 != 0) PutWord(out, 0);  // items start on a DWORD
    PutDword(out, 0);  // help id
    PutDword(out, 0);  // extended style
    PutDword(out, item.style | (item.kind == ControlKind::kGroupBox ? BS_GROUPBOX : 0) | WS_CHILD);
    for (short v : {item.x, item.y, item.cx, item.cy}) PutWord(out, static_cast<WORD>(v));
    PutDword(out, static_cast<DWORD>(item.id));
    PutClass(out, item);
    PutText(out, item.text);
    PutWord(out, 0);  // no creation data
  }
  return out;
}

}  // namespace platform::win32
