// The program-wide dial-line event (manual reset): set by the dial thread while its modem has carrier, read
// by the processor workers and the batch upload to go straight to dial. Thread safe.
#pragma once

#include "platform/Event.h"

extern platform::Event g_DialLineEvent;
