/*
 * Gives the processor link's shared globals their storage and starting values.
 */
#include "processor/ProcessorState.h"

platform::Event g_DialLineEvent(/*manualReset=*/true);
std::atomic<bool> g_DialBackupRunning{false};
platform::WindowHandle g_TrafficViewHwnd;
