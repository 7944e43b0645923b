// The checks that must pass before the server starts its interfaces: port settings that are port numbers,
// merchant parameters set, no critical stop left behind, and a log folder that can be written. Free
// functions; the start-up thread.
#pragma once

#include <initializer_list>
#include <string>

#include "app/Layer.h"

class CParamStore;

inline constexpr char kConfigurationNotSetText[] = "Configuration not Set! - Use Setup | Merchant Parameters";
inline constexpr char kConfigurationUnreadableText[] =
    "Problem reading Configuration File - Use Setup | Merchant Parameters";
inline constexpr char kCriticalInfoNotOpenedFormat[] =
    "%s Exists but could not be Opened.  Server will not be permitted to Start!";
inline constexpr char kCriticalInfoUnreadableText[] =
    "Could not start Server - Critical Stop Information Unreadable.";

// FALSE, with the text to report in `message`, when the live record still equals the default record (the
// merchant parameters were never set) or carries another version than the defaults (the stored record could
// not be read).
bool CheckConfigurationSet(const CParamStore& store, std::string& message);
// TRUE when "CriticalInfo.Dat" does not exist. Otherwise FALSE, and `message` is the stored reason, or the
// text saying that the file could not be opened or read. The file is left where it is.
bool CheckCriticalStop(std::string& message);

// TRUE when each of the environment's `variables` that is set (and not empty) holds a port number.
// Otherwise FALSE, and `message` names the first that does not, with its value.
bool CheckPortSettings(std::initializer_list<const char*> variables, std::string& message);
// Makes the log folder (KELTRIX_LOGS under the working folder) when it is missing, with the mode the file
// mask leaves (the program's mask makes it the user's alone). FALSE when it cannot be made, is not a folder,
// or the program cannot write in it.
bool CreateLogFolder();
