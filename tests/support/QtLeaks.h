// Test helper: LeakSanitizer suppressions for what Qt and the libraries under it (fontconfig, the font and
// platform plugins) keep until the process ends. For the GUI tests and the programs they start; the
// program's own allocations stay checked. Only for tests.
#pragma once

namespace testsupport {

inline constexpr char kQtLeakSuppressions[] =
    "leak:libfontconfig\n"
    "leak:libfreetype\n"
    "leak:libQt6Gui\n"
    "leak:libQt6Core\n"
    "leak:libQt6Widgets\n"
    "leak:libqoffscreen\n"
    "leak:libdbus\n"
    "leak:libglib\n";

}  // namespace testsupport
