// On Windows GetSystemMetrics is the system's own.
#pragma once

#include "dialog/window_types.h"
