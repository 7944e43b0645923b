// Codes and texts that both halves of the conversation, the login and the request loop, send.
#pragma once

#include <cstdint>

#include "server/net/Layer.h"

// Codes are sent as "%06d".
inline constexpr int32_t kClientCodeGreeting = 0;
inline constexpr int32_t kClientCodeGoingOffline = 2003;
inline constexpr char kGoingOfflineText[] = "System going off line - please try again later...";
// A critical stop stands: a login, and a batch command of a client logged in before it, are refused.
inline constexpr int32_t kClientCodeCriticalStop = 2022;
inline constexpr char kCriticalStopText[] = "Critical Stop Condition Detected -- Failed.";
