// The window program's resources: dialog templates 102 and 130, icon 128.
#pragma once

#include "dialog/dialog_template.h"

extern const DialogTemplate kVantorDialogTemplate;
extern const DialogTemplate kSetAddressTemplate;

// Hands the resources to the dialog platform; call once before the first
// dialog or icon.
void RegisterLorvaneResources();

// Makes sure the icon's picture is linked into the program, the way the
// window system keeps it (a Qt resource, or the .rc on Windows).
void LinkIconPicture();
