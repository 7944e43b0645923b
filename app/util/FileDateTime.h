// CFileDateTime: a UTC date and time held as a file time (100-nanosecond units since 1 January 1601), with
// fixed text formats and two parsers; CFileTimeSpan: the signed difference of two of them. Plain values: each
// thread works on its own copies.
#pragma once

#include <cstdint>
#include <string>

#include "app/Layer.h"

// Calendar fields of a file time, as the system's own conversions fill them (day of week 0 is Sunday).
struct FileTimeFields {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// Calendar fields to a file time: false, and `out` untouched, unless the year is 1601 to 30827, the month 1
// to 12, the day within the month, the hour below 24, the minute and second below 60 and the milliseconds
// below 1000.
bool FileTimeFromFields(const FileTimeFields& fields, uint64_t* out);
// A file time to calendar fields: false, and `out` untouched, for a value of 2^63 or more.
bool FieldsFromFileTime(uint64_t fileTime, FileTimeFields* out);

class CFileTimeSpan {
public:
    CFileTimeSpan() = default;
    CFileTimeSpan(uint32_t low, uint32_t high) { Set(low, high); }
    explicit CFileTimeSpan(int64_t value) : value_(value) {}
    virtual ~CFileTimeSpan() = default;

    bool Set(uint32_t low, uint32_t high);
    int64_t GetValue() const { return value_; }
    // Whole days and whole minutes, truncated toward zero; minutes beyond the 32-bit range read as its limit.
    int64_t GetDays() const;
    int32_t GetMinutes() const;

private:
    int64_t value_ = 0;
};

class CFileDateTime {
public:
    // The current UTC time of the platform clock.
    CFileDateTime();
    // Value 0 (1 January 1601), then SetDateTime: fields that do not form a date leave it 0.
    CFileDateTime(int year, int month, int day, int hour, int minute, int second, int milliseconds);
    virtual ~CFileDateTime() = default;

    // Sets the value from UTC calendar fields. False, and the value unchanged, when they do not form a date.
    bool SetDateTime(int year, int month, int day, int hour, int minute, int second, int milliseconds);
    // True when the value reads as a year from 2010 to 2115 (the other fields are in range by construction).
    bool IsValid() const;
    bool GetSystemTime(FileTimeFields* out) const;
    uint64_t GetValue() const { return value_; }

    // "YYYYMMDDhhmmss" (characters past the end of a short text read as missing, a missing piece as 0).
    // True only when the pieces form a date and IsValid holds; false leaves the value unchanged when they do
    // not form a date.
    bool ParseStamp(const std::string& text);
    // Year, month, day, hour, minute, second and milliseconds as ':'-separated pieces (missing ones read 0);
    // the result as for ParseStamp.
    bool ParseFields(const std::string& text);

    // UTC texts.
    std::string FormatShortUtc() const;  // "3/5/2018 07:04:9"
    std::string FormatUtc() const;       // "3/5/2018 7:04:09"
    std::string FormatDateUtc() const;   // "3/5/2018"
    std::string FormatFields() const;    // "2018:3:5:7:4:9:0"
    std::string FormatStamp() const;     // "20180305070409"
    // Local texts, converted with the zone's current offset as the system's file-time conversion does (the
    // UTC value when the conversion fails): "3/5/2018 2:04:09 EST (5)" with the zone's name in its current
    // state and its standard bias in whole hours, west of UTC positive.
    std::string FormatLocal() const;
    std::string FormatDateLocal() const;

    bool operator<(const CFileDateTime& other) const { return value_ < other.value_; }
    bool operator>(const CFileDateTime& other) const { return value_ > other.value_; }
    bool operator==(const CFileDateTime& other) const { return value_ == other.value_; }
    bool operator!=(const CFileDateTime& other) const { return value_ != other.value_; }
    // This minus other.
    CFileTimeSpan operator-(const CFileDateTime& other) const;

private:
    uint64_t value_ = 0;
};
