// Opening a download's link again between its rounds, for the window and
// the command-line tool alike: the link is closed, the line left to settle
// (late answers and a unit's restart die down), then opened again and
// again until it comes back (a serial adapter plugged in again, a TCP
// converter that frees its single session late) or kLinkReturnMs have
// passed. An abort (g_bRunning cleared) ends the wait between tries.
#pragma once

#include <functional>

#include "platform/win_types.h"

// After the link is closed, before the first try to open it again.
constexpr int32_t kLinkSettleMs = 500;

// close() closes the link; open() tries once to open it (each try has its
// own bound) and tells whether it did. True once open() succeeded; false
// when the time ran out or the download was aborted.
bool ReopenUntilBack(const std::function<void()>& close, const std::function<bool()>& open);
