// What the main window needs from the application shell: the traffic view's model, the merchant parameters
// and the actions behind its commands. The shell fills them in; tests give fakes. GUI thread only, except
// where a member says otherwise.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/Layer.h"
#include "server/params/ParmFieldMap.h"

// The traffic view's model as the window reads it. Thread safe: an implementation holds its own lock.
class ITrafficViewModel {
public:
    virtual ~ITrafficViewModel() = default;
    // The main window's title, exactly as the view set it.
    virtual std::string GetTitle() const = 0;
    // The traffic lines, newest first.
    virtual std::vector<std::string> GetRows() const = 0;
    // The one function called after each change of the title or the rows, on any thread (nullptr: none).
    // Returns only when no call of the function it replaces is still running.
    virtual void SetChangeListener(std::function<void()> listener) = 0;
};

// A fresh copy of the live merchant parameters: every call reads the record again.
using ParamSource = std::function<CParmFieldMap()>;

struct FrameHooks {
    // The merchant parameters (the form's contents, parameter 11 at each minimise and tray double-click).
    ParamSource params;
    // The close: the view's stop sequence, run to its end before it returns.
    std::function<void()> stopInterfaces;
    // Asked first at each close: true when a start or stop sequence is running and the shell takes the close
    // over, calling `again` once the sequence has ended. Empty: never busy.
    std::function<bool(std::function<void()> again)> deferClose;
    // Asked at each close before anything else: ends the wait of a message box the shell shows and keeps any
    // later box from showing. True when a box was waiting. Empty: the shell shows no boxes.
    std::function<bool()> dismissMessages;
    // Setup > Merchant Parameters and OK: stop, take up the stored parameters, start.
    std::function<void()> restartInterfaces;
    // Whether a system tray exists now. Empty: Qt's own answer.
    std::function<bool()> trayAvailable;
    // The lock keys that are on (LockKey bits), for the status bar. Empty: the X server's indicators.
    std::function<unsigned()> lockKeys;
    // Ends the message loop once the window has gone. Empty: QCoreApplication::quit.
    std::function<void()> quit;
};
