// Dialog templates held as data: the window's layout in dialog units,
// with the controls in template order, which is also the tab order.
#pragma once

#include <cstddef>

#include "dialog/window_types.h"

enum class ControlKind {
  kStatic,      // text label
  kPushButton,  // BS_DEFPUSHBUTTON makes it the default button
  kCheckBox,    // BS_AUTOCHECKBOX toggles itself when clicked
  kGroupBox,    // a frame with a title; draws behind later controls
  kEdit,        // ES_MULTILINE for several lines
  kComboBox,    // CBS_DROPDOWN: a list with an edit field
  kProgress,    // progress bar, range 0 to 100
};

struct DialogItem {
  int id;  // IDC_STATIC for a control without an identifier
  ControlKind kind;
  const char* text;  // UTF-8
  short x;           // position and size in dialog units
  short y;
  short cx;
  short cy;  // for a combo box, the height includes its list
  DWORD style;  // WS_VISIBLE for a shown control; hidden controls lack it
  const char* className;  // the control class's name where the template names one
};

// An item added to a list control when the dialog initialises.
struct DialogInitItem {
  int id;
  const char* text;
};

struct DialogTemplate {
  UINT id;
  const char* caption;
  const char* fontName;  // falls back to an installed CJK font
  int pointSize;
  int weight;  // 400 normal
  bool italic;
  short x;
  short y;
  short cx;  // client area in dialog units
  short cy;
  DWORD style;
  DWORD exStyle;
  const DialogItem* items;
  size_t itemCount;
  const DialogInitItem* initItems;
  size_t initCount;
};

// An icon among the program's resources: its id and where the window
// system finds the picture.
struct IconResource {
  UINT id;
  const char* path;
};

// The program's resources, handed to the platform once before any dialog
// is created or icon loaded.
struct ResourceModule {
  const DialogTemplate* const* dialogs;
  size_t dialogCount;
  const IconResource* icons;
  size_t iconCount;
};

void AfxSetResourceModule(const ResourceModule* module);
// Null when the module has no template of that id.
const DialogTemplate* AfxFindDialogTemplate(UINT id);
const IconResource* AfxFindIconResource(UINT id);
