// The main window's hooks bound to the traffic view and the program: the close runs the view's stop sequence
// (after a running sequence has ended), Setup OK stops, reloads the stored merchant parameters and starts
// again, and the parameters are read from the program's parameter store. GUI thread only.
#pragma once

#include "app/Layer.h"
#include "app/ui/FrameHooks.h"

class CKTXView;
class CParamStore;
class CShellMessages;

// The view, store and messages must outlive the frame that gets these hooks; `quit` is left to the caller.
FrameHooks ShellFrameHooks(CKTXView& view, CParamStore& store, CShellMessages& messages);
