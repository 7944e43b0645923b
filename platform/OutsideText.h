// ShowOutsideText: text that came from outside the program (a client's request, another process's name, a
// value read from a file) as it may be shown on a terminal or written to the log, so that none of its bytes
// can act on the terminal that shows it. Thread safe: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` with every byte a terminal could take as a control written as "\xNN" (two upper-case hex digits):
// the bytes below 0x20, DEL and every byte from 0x80 up (so also UTF-8's two-byte C1 controls). Kept as they
// are: TAB, LF, a CR directly before an LF, and the request protocol's own separators STX, ETX, DC1, FS, GS,
// RS and US, which valid request lines carry and the log's masks look for.
std::string ShowOutsideText(std::string_view text);

}  // namespace platform
