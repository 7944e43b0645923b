// The exit statuses of a start that did not come up, shared by every "cannot start" of the program and named
// in the systemd unit: the unit restarts after the first (after a pause) and not after the second.
// Constants only; any thread.
#pragma once

#include "app/Layer.h"

// A start that failed for a reason that may pass: the processor out of reach, another copy holding the
// working folder or the instance locks, a lock wait that ran out, a batch database that is busy or gives an
// I/O error. The unit restarts the service after a pause.
inline constexpr int kExitStartFailed = 75;
// A start that a restart cannot cure: a port setting that is no port number, "Configuration not Set!", an
// unreadable configuration store, a start refused by CriticalInfo.Dat, a runtime folder that cannot be made
// or is not trusted, a working-folder lock that cannot be made, a batch database of an older layout, a
// damaged batch database or counter file, a missing crypto seed beside stored card data. The unit does not
// restart (RestartPreventExitStatus).
inline constexpr int kExitCannotStart = 78;
