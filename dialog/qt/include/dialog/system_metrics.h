// Sizes the window system decides (SM_CXICON ...), asked by index.
#pragma once

#include "dialog/window_types.h"

int GetSystemMetrics(int index);
