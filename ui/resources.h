// The window program's resources: dialog templates 102 and 130, icon 128.
#pragma once

#include "platform/dialog_template.h"

extern const DialogTemplate kVantorDialogTemplate;
extern const DialogTemplate kSetAddressTemplate;

// Hands the resources to the dialog platform; call once before the first
// dialog or icon.
void RegisterLorvaneResources();
