// How a fleet asks its units to stop on Windows. A console event cannot do
// it everywhere: a fleet with no console (started by a scheduler, or under
// Wine without a terminal) shares none with its units. So the fleet makes
// one event that every unit inherits, and names the handle's value in the
// environment the units start with.
#pragma once

#include "platform/win_types.h"

// Fleet side: the event, not set, inheritable; the units started from now
// on are told its handle. Null when the system refuses one.
HANDLE MakeFleetStopEvent();
// Fleet side: units started after this are told of no event; closes it.
void DropFleetStopEvent(HANDLE event);

// Unit side: when this process was started by a fleet, calls onStop once
// (on a thread of the system's pool) as soon as the fleet sets its event,
// and returns true.
bool WatchFleetStop(void (*onStop)());
