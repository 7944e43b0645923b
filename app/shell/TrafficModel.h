// CTrafficModel: what the traffic view shows, kept for every reader: the main window's title and the traffic
// lines, newest first. The GUI thread changes it; any thread (the management pipe, window capture, tests)
// reads copies. Thread safe: every operation takes the model's lock (never held while another is taken).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/Layer.h"
#include "app/ui/FrameHooks.h"
#include "platform/Clock.h"
#include "platform/PlainMutex.h"
#include "processor/ProcessorContext.h"

// The program-wide window messages of the traffic view (WM_APP is 0x8000); +4 and +5, which the processor's
// workers post, are WM_APP_TRAFFIC_SENT and WM_APP_TRAFFIC_RECEIVED of processor/ProcessorContext.h.
inline constexpr uint32_t WM_APP_START_INTERFACES = 0x8001;
inline constexpr uint32_t WM_APP_UPDATE_STATUS = 0x8002;
inline constexpr uint32_t WM_APP_STOP_INTERFACES = 0x8003;
inline constexpr uint32_t WM_APP_SET_OFFLINE = 0x8006;
inline constexpr uint32_t WM_APP_TRAY_NOTIFY = 0x8007;

// The title while no interface runs, and the running title's format (request count, connection count, time,
// an empty text).
inline constexpr char kOfflineTitle[] = "Corvane 5.20 WorldPay OFFLINE       OFFLINE";
inline constexpr char kStatusTitleFormat[] =
    "  Corvane 5.20 (WorldPay) #Requests-> %d    #Sockets-> %d     %s%s";
inline constexpr char kTrafficColumnTitle[] = "Network Traffic";

// The traffic line text of WM_APP+4 (sent) or WM_APP+5 (received) for the message kind `wParam`; kinds
// not listed read as 0. Empty for any other message.
std::string TrafficText(uint32_t message, intptr_t wParam);
// The running title for the counts at local time `now`.
std::string StatusTitle(int requests, int sockets, platform::TimePoint now);

class CTrafficModel : public ITrafficViewModel {
public:
    static constexpr size_t kTrimAbove = 50;  // more lines than this are trimmed ...
    static constexpr size_t kTrimTo = 25;     // ... to the newest this many

    CTrafficModel() = default;
    CTrafficModel(const CTrafficModel&) = delete;
    CTrafficModel& operator=(const CTrafficModel&) = delete;

    // Adds "[%m/%d/%y %H:%M:%S] " and `text` as the newest line (at `now`, local time); true when the lines
    // were trimmed.
    bool AddLine(const std::string& text, platform::TimePoint now);
    void SetTitle(const std::string& title);

    std::string Title() const;
    // The lines, newest first.
    std::vector<std::string> Rows() const;

    // The main window's reading: the same title and lines. The listener is called after each change, on the
    // thread that made it (the GUI thread), outside the model's lock.
    std::string GetTitle() const override { return Title(); }
    std::vector<std::string> GetRows() const override { return Rows(); }
    void SetChangeListener(std::function<void()> listener) override;

private:
    void Changed() const KX_EXCLUDES(m_Lock);

    mutable platform::PlainMutex m_Lock;
    std::function<void()> m_Listener KX_GUARDED_BY(m_Lock);
    std::string m_Title KX_GUARDED_BY(m_Lock);
    std::vector<std::string> m_Rows KX_GUARDED_BY(m_Lock);  // newest first
};
