// Test helper: runs a test under a time zone of its own (the TZ variable), restoring the previous one at the
// end. Only for tests; the test's own thread, before any thread that reads local time starts.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace testsupport {

// US Eastern time as a POSIX rule, so that no zone files are needed.
inline constexpr char kEasternTime[] = "EST5EDT,M3.2.0,M11.1.0";

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
            hadOld_ = true;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadOld_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::string old_;
    bool hadOld_ = false;
};

}  // namespace testsupport
