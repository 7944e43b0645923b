// CFieldBitmapMessage: up to 48 numbered text fields with a printable presence bitmap of eight characters,
// six fields to a character, rendering the bitmap halves and the upper half of the message. A plain value:
// one thread at a time.
#pragma once

#include <array>
#include <map>
#include <string>

#include "app/Layer.h"

class CFieldBitmapMessage {
public:
    static constexpr int kFirstField = 1;
    static constexpr int kLastField = 48;

    CFieldBitmapMessage() { Reset(); }
    virtual ~CFieldBitmapMessage() = default;

    // Every bitmap character back to '@' (no field present) and every value removed.
    void Reset();
    // Marks the field present and stores its value; an empty value leaves the field present without a value
    // (an earlier value is dropped). False, and nothing changed, for a number outside 1 to 48.
    bool SetField(int number, const std::string& value);
    bool IsFieldPresent(int number) const;
    // The value of a present field; empty when absent or set without a value.
    std::string GetField(int number) const;

    // Bitmap characters 0 to 3 (fields 48 down to 25) and 4 to 7 (fields 24 down to 1).
    std::string GetHighBitmap() const;
    std::string GetLowBitmap() const;
    // GetHighBitmap followed by the values of fields 25 to 48 in ascending order.
    std::string BuildHighPart() const;

private:
    std::array<char, 8> bitmap_{};
    std::map<int, std::string> values_;
};
