// The app tests' LeakSanitizer suppressions: Qt's own allocations kept until exit.
#include "tests/support/QtLeaks.h"

extern "C" const char* __lsan_default_suppressions() {
    return testsupport::kQtLeakSuppressions;
}
