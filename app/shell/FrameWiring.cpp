/*
 * Builds the frame's hooks as lambdas that refer to the view, store and messages, so each call
 * acts on their current state.
 */
#include "app/shell/FrameWiring.h"

#include "app/shell/KTXView.h"
#include "app/ui/SetupRestart.h"
#include "server/params/ParamStore.h"

FrameHooks ShellFrameHooks(CKTXView& view, CParamStore& store, CShellMessages& messages) {
    FrameHooks hooks;
    hooks.params = [&store] {
        CParmFieldMap map;
        store.GetParamSettings().GetParmMap(map);
        return map;
    };
    hooks.stopInterfaces = [&view] { view.StopInterfaces(); };
    // False means no sequence is running and `again` was not kept; true means the view has taken
    // it over for later.
    hooks.deferClose = [&view](std::function<void()> again) {
        if (!view.InSequence()) return false;
        view.DeferClose(std::move(again));
        return true;
    };
    hooks.dismissMessages = [&messages] { return messages.DismissBoxes(); };
    hooks.restartInterfaces = [&view, &store, &messages] {
        // Stop, start and error reporting are passed in as callbacks; an error text is reported
        // with logging on.
        RestartWithStoredParameters(
            store, [&view] { view.StopInterfaces(); }, [&view] { view.OnStartInterfaces(); },
            [&messages](const std::string& text) { messages.ReportMessage(text, true); });
    };
    return hooks;
}
