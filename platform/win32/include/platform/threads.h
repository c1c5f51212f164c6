// Threads, events, critical sections, Sleep and GetTickCount are the
// system's; closing a thread's handle does not stop the thread.
#pragma once

#include "platform/handles.h"
