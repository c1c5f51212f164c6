// On Windows GetSystemMetrics is the system's own.
#pragma once

#include "platform/window_types.h"
