/*
 * Holds the sink pointer the inline trace helpers load; starts null.
 */
#include "link/trace.h"

std::atomic<ITraceSink*> g_pTraceSink{nullptr};
