// Test helper: LeakSanitizer suppressions for what the libraries under Qt (fontconfig, freetype) keep until
// the process ends, for the GUI tests and the programs they start; the program's own allocations stay
// checked. Only for tests.
#pragma once

namespace testsupport {

// Only libraries below Qt: a suppression naming Qt itself would also hide leaks of the program's own objects
// made inside Qt's event handling.
inline constexpr char kQtLeakSuppressions[] =
    "leak:libfontconfig\n"
    "leak:libfreetype\n";

}  // namespace testsupport
