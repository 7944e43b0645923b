/*
 * Produces the texts of the traffic display and keeps them, rows with the newest first and a
 * title, behind one lock. AddLine and SetTitle make their change under the lock, release it and
 * then call Changed, which runs the listener on the same thread. The listener is handed no data;
 * it can read the new state through Rows and Title, which return copies.
 */
#include "app/shell/TrafficModel.h"

#include <cstdio>
#include <ctime>

namespace {

struct TrafficTexts {
    intptr_t kind;
    const char* sent;
    const char* received;  // nullptr: as kind 0
};

// Row 0 must stay first and keep its received text, since TrafficText falls back on it for unknown
// kinds and for rows without one: kind 2 received gives "Auth Response Received (IP) from
// WorldPay."
constexpr TrafficTexts kTrafficTexts[] = {
    {0, "Sending Auth Request (IP) to WorldPay.", "Auth Response Received (IP) from WorldPay."},
    {1, "Sending Batch Detail (IP) to WorldPay.", "Batch Response Received (IP) from WorldPay."},
    {2, "Sending Batch Trailer (IP) to WorldPay.", nullptr},
    {3, "Sending Debit or Ebt Confirmation (IP) to WorldPay.", nullptr},
    {20, "Sending Auth Request (Dial) to WorldPay.", "Auth Response Received (Dial) from WorldPay."},
    {21, "Sending Batch Detail (Dial) to WorldPay.", "Batch Response Received (Dial) from WorldPay."},
    {22, "Sending Batch Trailer (Dial) to WorldPay.", nullptr},
    {23, "Sending Debit or Ebt Confirmation (Dial) to WorldPay.", nullptr},
};

std::string Formatted(const char* format, platform::TimePoint now) {
    const std::tm local = platform::LocalTime(now);
    char text[64];
    // When the result does not fit, strftime leaves the buffer's contents undefined. The longest
    // format used here makes 20 characters.
    std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace

std::string TrafficText(uint32_t message, intptr_t wParam) {
    if (message != WM_APP_TRAFFIC_SENT && message != WM_APP_TRAFFIC_RECEIVED) return {};
    const TrafficTexts* row = &kTrafficTexts[0];
    for (const TrafficTexts& texts : kTrafficTexts)
        if (texts.kind == wParam) row = &texts;
    if (message == WM_APP_TRAFFIC_SENT) return row->sent;
    return row->received ? row->received : kTrafficTexts[0].received;
}

std::string StatusTitle(int requests, int sockets, platform::TimePoint now) {
    const std::string time = Formatted("%H:%M:%S", now);
    char title[160];
    std::snprintf(title, sizeof title, kStatusTitleFormat, requests, sockets, time.c_str(), "");
    return title;
}

bool CTrafficModel::AddLine(const std::string& text, platform::TimePoint now) {
    const std::string line = Formatted("[%m/%d/%y %H:%M:%S] ", now) + text;
    bool trimmed = false;
    {
        platform::PlainLock lock(m_Lock);
        m_Rows.insert(m_Rows.begin(), line);
        if (m_Rows.size() > kTrimAbove) {
            // The oldest rows are at the end, so these are the ones dropped.
            m_Rows.resize(kTrimTo);
            trimmed = true;
        }
    }
    Changed();
    return trimmed;
}

void CTrafficModel::SetTitle(const std::string& title) {
    {
        platform::PlainLock lock(m_Lock);
        m_Title = title;
    }
    Changed();
}

void CTrafficModel::SetChangeListener(std::function<void()> listener) {
    platform::PlainLock lock(m_Lock);
    m_Listener = std::move(listener);
}

void CTrafficModel::Changed() const {
    std::function<void()> listener;
    {
        platform::PlainLock lock(m_Lock);
        // Copied so that it runs without the lock, which a listener calling Rows or Title would
        // otherwise take a second time. A listener that has just been replaced may therefore still
        // run once more.
        listener = m_Listener;
    }
    if (listener) listener();
}

std::string CTrafficModel::Title() const {
    platform::PlainLock lock(m_Lock);
    return m_Title;
}

std::vector<std::string> CTrafficModel::Rows() const {
    platform::PlainLock lock(m_Lock);
    return m_Rows;
}
