// Program-wide objects of the processor link that the server core reads: the processor-stop event, the
// current batch number and the batch database's connect text. Thread safe: each guards itself.
#pragma once

#include "platform/Event.h"
#include "server/LockedText.h"

// The processor-stop event (manual reset): set when the processor interface stops, cleared when it starts.
extern platform::Event g_ShutdownEvent;
// The current batch number; empty until the database thread sets it at its start and after each batch close.
extern CLockedText g_CurrentBatchNo;
// The batch database's connect text (the path of the batch database file once it has been prepared).
extern CLockedText g_ConnectString;
