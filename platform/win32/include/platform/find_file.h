// FindFirstFileA, FindClose and WIN32_FIND_DATAA are the system's.
#pragma once

#include "platform/handles.h"
