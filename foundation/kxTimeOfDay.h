// kxTimeOfDay: a clock time without a date, as seconds since midnight (0-86400, -1 unset), with parsing of
// loose texts and 12- or 24-hour texts. A plain value: each thread works on its own copies.
#pragma once

#include <cstdint>

#include "foundation/Layer.h"
#include "foundation/kxString.h"

class kxTimeOfDay {
public:
    static constexpr int32_t kUnset = -1;
    static constexpr int32_t kEndOfDay = 86400;

    kxTimeOfDay() = default;
    // Seconds in 0-86400, else unset.
    explicit kxTimeOfDay(int seconds);
    // Seconds truncated when above -1 and not above 86400, else unset.
    explicit kxTimeOfDay(double seconds);
    // Unset, then Parse.
    explicit kxTimeOfDay(const kxString& text);

    // Unset, then Parse; true when a digit was read.
    bool SetText(const kxString& text);
    // Unset first; false for hour > 24, minute > 60 or second > 60; a total above 86400 stays unset (true).
    bool Set(int hour, int minute, int second);
    void FromDayFraction(double fraction);
    // The local time now, from the platform clock.
    static kxTimeOfDay Now();

    // Reads hour, minute and second from text (two digits or blanks per field; any other character ends a
    // field; "pm" adds 12 to an hour below 12, "am" makes 12 o'clock 0). False for an empty text or one
    // without digits; a time above 24:00:00 or a field out of range leaves target unchanged.
    static bool Parse(const kxString& text, kxTimeOfDay& target);

    int32_t GetValue() const { return m_seconds; }
    bool IsSet() const { return m_seconds >= 0; }
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    // Hour 0-24, minute and second 0-59; false and no change outside. An unset value first becomes 0.
    bool SetHour(int hour);
    bool SetMinute(int minute);
    bool SetSecond(int second);
    double ToDayFraction() const;

    // Empty when unset.
    kxString HourText(bool pad) const;
    kxString MinuteText(bool pad) const;
    kxString SecondText(bool pad) const;
    kxString CompactText() const;  // hhmmss
    kxString Text(bool pad, bool twelveHour, char separator) const;

    // 0 equal, -1 smaller, 1 larger; unset sorts first.
    int Compare(const kxTimeOfDay& other) const;
    // True when either is unset, or the two lie at most tolerance seconds (capped at 86400) apart.
    bool IsWithin(const kxTimeOfDay& other, int tolerance) const;

private:
    bool SetField(int value, int maximum, int which);

    int32_t m_seconds = kUnset;
};
