// Program-wide objects of the processor link besides those of the server core: the dial-line event, whether a
// dial backup runs, and the traffic view's window with the two traffic messages posted to it. Thread safe:
// the events and the flag guard themselves; the window handle is set once before any processor thread runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Event.h"
#include "platform/MessagePump.h"

// Posted to the traffic view by the processor workers; wParam 0 over IP, 20 over dial.
inline constexpr uint32_t WM_APP_TRAFFIC_SENT = platform::WM_APP + 4;
inline constexpr uint32_t WM_APP_TRAFFIC_RECEIVED = platform::WM_APP + 5;
inline constexpr intptr_t kTrafficOverIp = 0;
inline constexpr intptr_t kTrafficOverDial = 20;

// Set while the modem line is up (manual reset). Nothing sets it until the dial backup exists.
extern platform::Event g_DialLineEvent;
// True while a dial backup thread runs and answers records handed to the dial line.
extern std::atomic<bool> g_DialBackupRunning;
// The traffic list's window; the null handle (posts dropped) until a window exists.
extern platform::WindowHandle g_TrafficViewHwnd;
