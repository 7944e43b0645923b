/*
 * Defines the program-wide stop event and the two shared locked texts.
 */
#include "server/ProgramState.h"

platform::Event g_ShutdownEvent(/*manualReset=*/true);
CLockedText g_CurrentBatchNo;
CLockedText g_ConnectString;
