// signals.cpp: signal levels and the delivery of deferred signals.
#include "core/kernel.h"

WORLD int signals_allowed;
WORLD int signals_pending;
WORLD int in_signal_handler;

// Allocation and other safe points call this when a deferred signal waits.
extern "C" void deliver_pending_signals(void) { signals_pending = 0; }

extern "C" void install_default_signal_handlers(void) {}
