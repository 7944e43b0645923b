/*
 * Pads, cuts and converts texts with std::string copies, taking a width of zero or less as an
 * empty result and a negative start as 0.
 */
#include "processor/tcmp/TcmpText.h"

#include <cstdlib>

std::string FormatNumber(long value, int width) {
    return ZeroPadNumber(std::to_string(value), width);
}

std::string ZeroPadNumber(const std::string& text, int width) {
    if (width <= 0) return "";
    // Tests the number, not the length, so "abc" becomes zeros instead of standing in a numeric
    // field.
    const std::string source = LeadingNumber(text) == 0 ? std::string("0") : text;
    const std::string padded = std::string(static_cast<size_t>(width), '0') + source;
    // For "123456" and width 4, "0000123456" has 10 characters and the cut starts at 6: "3456".
    return padded.substr(padded.size() - static_cast<size_t>(width));
}

std::string PadRight(const std::string& text, int width) {
    if (width <= 0) return "";
    return (text + std::string(static_cast<size_t>(width), ' ')).substr(0, static_cast<size_t>(width));
}

std::string MidFrom(const std::string& text, int start) {
    if (start < 0) start = 0;
    if (static_cast<size_t>(start) >= text.size()) return "";
    return text.substr(static_cast<size_t>(start));
}

std::string IntToText(int value) {
    return std::to_string(value);
}

long LeadingNumber(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);  // strtol clamps to LONG_MIN / LONG_MAX
}
