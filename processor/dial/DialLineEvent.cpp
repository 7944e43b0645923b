/*
 * Defines the one event object that dial thread and workers share.
 */
#include "processor/dial/DialLineEvent.h"

platform::Event g_DialLineEvent{true};
