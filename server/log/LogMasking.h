// Rewrites of log lines so that card data, encrypted messages and key material never reach the log file.
// Free functions without state; any thread.
#pragma once

#include <string>

#include "server/log/Layer.h"

// What stands in a logged line in place of an encrypted client message.
inline constexpr char kEncryptedMsgMarker[] = " Encrypted Msg ] ";

// Applied by the log writer to every line it writes. A line holding an encrypted client message (FS '1' or,
// failing that, FS '2') keeps the text before it, then the marker, then the text from "sent to" (or, failing
// that, "received from") on; without either word it stays as it is. Any other line loses its first DC1..DC2
// span (the key blob) and then its first RS..US span (the login challenge).
void MaskEncryptedMessage(std::string& line);
// Applied by the log writer: removes the first "TranType=Administrative" and the field separator after it.
void MaskAdministrativeTranType(std::string& line);

// Masks the card data of a clear key=value request text in place, keeping its length, before the text is
// logged. Every occurrence of each key is treated, and a value runs to the next FS or the end of the text:
// a Track2 value keeps only its '=' characters and the four characters before its first '=' (before its end
// when it holds none); an AcctNo value keeps its last four characters; ExpDate, CVVData and PINBlock values
// become all 'X'.
void MaskRequestText(std::string& text);

// Applied by the log writer to every line it writes, last: whatever text it stands in, a run of 13 to 19
// digits (whole groups of digits joined by single blanks or dashes) that passes the Luhn check keeps only its
// last four digits; its other digits become 'X' and its blanks and dashes stay.
void MaskCardNumbers(std::string& line);

// For free text that is stored rather than logged, where a false alarm costs nothing: every run of 13 or more
// digits (groups joined as above), whether it passes the Luhn check or not and however long, keeps only its
// last four digits; its other digits become 'X' and its blanks and dashes stay. The masked copy of `text`.
std::string MaskDigitRuns(std::string text);
