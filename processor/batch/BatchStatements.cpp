#include "processor/batch/BatchStatements.h"

#include <cstdio>

namespace {

constexpr char kPostTimeFormat[] = "{ ts '%Y-%m-%d %H:%M:%S' }";
constexpr char kPostDateFormat[] = "{ ts '%Y-%m-%d 00:00:00' }";

std::string Timestamp(const char* format, const std::tm& local) {
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace

std::string BatchStatement(const char* statement, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    const std::string postTime = Timestamp(kPostTimeFormat, local);
    const std::string postDate = Timestamp(kPostDateFormat, local);
    const int length = std::snprintf(nullptr, 0, statement, postTime.c_str(), postDate.c_str());
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, statement, postTime.c_str(), postDate.c_str());
    return text;
}
