// The Qt messages of a service: Qt's offscreen platform, on which a service runs its window, warns at every
// start about what it lacks (size hints, a tray, a per-user runtime folder); those say nothing an
// administrator can act on and are dropped, so the journal holds only the server's own reports. Every other
// Qt message goes on as before. Install once, before QApplication; any thread may then log through Qt.
#pragma once

#include "app/Layer.h"

// Installs the filter for the rest of the process.
void InstallServiceQtMessageFilter();
