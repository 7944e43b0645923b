// Rewrites of log lines so that card data, encrypted messages and key material never reach the log file.
// Free functions without state; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/log/Layer.h"

// What stands in a logged line in place of an encrypted client message.
inline constexpr char kEncryptedMsgMarker[] = " Encrypted Msg ] ";

// Applied by the log writer to every line it writes. A line holding an encrypted client message (FS '1' or,
// failing that, FS '2') keeps the text before it, then the marker, then the text from "sent to" (or, failing
// that, "received from") after it on; without either word after it the line stays as it is. Any other line
// loses its first DC1..DC2 span (the key blob) and then its first RS..US span (the login challenge).
void MaskEncryptedMessage(std::string& line);

// A text that came from a client (its request, what a reply echoes of it) as it is logged within one line:
// every control byte in it (below 0x20, DEL) is written as \xNN, as the writer writes other bytes a terminal
// could act on. So a client neither starts a line of the log that reads as the server's own nor hands the
// writer a span it drops (a login's key blob between DC1 and DC2, its challenge between RS and US) or the
// frame of an encrypted message: nothing a client sent is erased from the log. Its backslash is written
// \x5C, so that every \xNN of a log line is the log's own escape: a client that types "\x45" before a card
// hides no digit of it from the writer's mask. Nothing is masked here: the writer masks every line once
// (MaskCardNumbers), reading each escape as the byte it stands for. Nothing changes in a text without a
// control byte or a backslash.
void ShowClientText(std::string& text);
// ShowClientText's copy of `text`: how a log line takes any value a client sent, directly or through a
// stored row or a reversal record.
std::string ClientTextShown(std::string_view text);
// True when ShowClientText leaves `text` as it is: no control byte, no backslash.
bool ShownAsSent(std::string_view text);
// True when `text` holds a control byte (below 0x20, DEL): a byte ShowClientText writes escaped, and one of
// those the processor link's framings are made of.
bool HoldsControlByte(std::string_view text);
// ShowClientText for a request's key=value text, whose field separators stay as they are: an FS followed by
// an ASCII letter, the next field's name.
void ShowClientRequestText(std::string& text);

// Masks the card data of a clear key=value request text in place, keeping its length, before the text is
// logged. The fields are those the parser reads: the text cut at every FS, a field's name what stands before
// its first '='; a card field's name inside another field's value ("Memo=see AcctNo=1234") masks nothing.
// Every field of each name is treated: a Track2 value keeps only its '=' characters and the four characters
// before its first '=' (before its end when it holds none); an AcctNo value keeps its last four characters;
// ExpDate, CVVData and PINBlock values become all 'X'.
void MaskRequestText(std::string& text);
// The Memo and Address values of a clear key=value request text (every field of each name, the text cut at
// every FS) as the store's mask writes them (MaskFreeText, not cut), in place, keeping the length: the
// request line shows no more of a free text than the batch keeps.
void MaskFreeTextFields(std::string& text);
// For text that holds no fields the parser read (an envelope that was not decrypted, a message that came in
// no envelope): every occurrence of a card field's name followed by '=' is masked as MaskRequestText masks
// that field, its value running to the next FS, the blanks before the next card field's name or the end of
// the text, so that "ExpDate=1225 CVVData=654" with no FS between them shows neither and an account's last
// four are its own. Then track data a swipe put there, as every free text's is masked (MaskFreeText):
// ";4111111111111111=2512101...?", "%B3782 822463 10005^AMEX/CARD HOLDER^2612...?",
// "%B4111 1111 1111 1111 ^ROE/RICHARD^...?", ";4111111111111111D2612101...?".
void MaskCardFieldsAnywhere(std::string& text);
// A client's message as it came, without its key blob: the first DC1 after its first FS through the first
// DC2 after that, or, with no DC2 after it, to the next FS or the end. No log line shows a key blob,
// whatever the envelope, cut or whole.
void EraseKeyBlob(std::string& text);

// The masks below share one scan for runs of digits: groups of digits joined by one to five characters,
// spaces and marks alone (blanks, controls, ASCII punctuation, the no-break and typographic spaces, dashes
// and hyphens of any code page, dots and bullets: "4111.1111", "4111 - 1111", "4111\r\n1111"), a UTF-8
// sequence counting as one character and every other byte from 0x80 up as one (read as Windows-1252), with no
// more than three blanks in a row. A letter of any script ends a run, so "Order 1234567 of 20240115" in
// Cyrillic or Greek is two numbers. The joins always stay as they are. A log line (MaskCardNumbers) is read
// with the log's escapes, each as the byte it stands for ("\x09" a space, "\x5C" a mark), never as digits, so
// a number written beside one is read as sent; the log escapes only control bytes and backslashes, so "\x45"
// is read as the characters it is. Every other text (stored, echoed, as sent) is read as it is, its backslash
// a backslash.

// Applied by the log writer to every line it writes, last: whatever text it stands in, a span of whole groups
// of a run that holds 13 to 19 digits, uses the same join throughout (spaces of every kind and control bytes
// left out, dashes and hyphens of every kind one mark: "4111 - 1111-1111" is joined by dashes throughout,
// "4111 1111\t1111\r\n1111" by spaces) and passes the Luhn check
// keeps only its last four digits; its other digits become 'X'. A peer's address with its port, a date with
// its time or a list of amounts mixes its joins and stays.
void MaskCardNumbers(std::string& line);

// For stored text that an earlier mask may have written: a copy of `text` in which every run of two or more
// 'X' that stands where digits stood, with no letter beside it, reads as '0', so that the masks count it with
// the digits around it ("Card XXXXXXXXXXXX8604", "4532 0151 1283 XXXX"). An 'X' with a letter beside it is a
// letter ("BOX 123456", "FAX"), and so is a lone 'X' ("1200 X 1000", "1200X1000"). Nothing else changes: the
// copy keeps the length of `text`.
std::string MaskedRunsAsDigits(std::string text);

// The free text of a request as it is stored, echoed and logged (Memo, Address, the trace text), and as the
// start's pass masks the rows of earlier files. First its track data, which a card reader types wherever the
// cursor stands: an account number of 13 to 19 digits (a POS's X read as digits, in groups joined by single
// blanks) followed by '=' or '^' (one blank before it or none), or by track 2's 'D' and a digit, keeps its
// last four, and everything after it up to its end sentinel '?', the next FS or the end becomes 'X' but
// the separators '=' and '^', the cardholder's name included ("%B5555555555554444^SMITH/ANNA^2712...?"
// becomes "%BXXXXXXXXXXXX4444^XXXXXXXXXX^XXXX...?"). Then the runs beside it, read as MaskedRunsAsDigits
// reads them, each parted behind the four clear digits that follow a POS's X unless a card begins at the
// first of them or at one that begins a group: its clear digits from there on, across the joins and in
// groups of any size, begin with a card brand's prefix and hold 13 or more digits (a mistyped card, or one
// with a digit left out), or begin with another digit than 0 and with 13 to 19 digits that pass the Luhn
// check (a card of any brand). Every part of 13 or more digits keeps only its last four.
// So what follows a POS's mask is kept as sent when its clear digits, the mask's four among them, begin no
// card: they begin with 0 ("XXXX0366 123456787", "XXXX0366 555 123 4567", "VISA XXXXXXXXXXXX0366 20241215
// 0005"), hold fewer than 13 digits ("XXXX 123456789"), or begin no brand and no Luhn-valid number. A four
// that begins a card with enough digits behind it is taken for one ("XXXX4366 555 123 4567" becomes
// "XXXXXXXX XXX XXX 4567", "VISA XXXXXXXXXXXX4299 20241215 0005" becomes "VISA XXXXXXXXXXXXXXXX XXXXXXXX
// 0005"): nothing of a card leaks, a number may be masked. A card typed after a run of X joins the X and
// keeps only its last four ("XX 4532 015112830366" becomes "XX XXXX XXXXXXXX0366", "XXXX 3056 9309 0259 04"
// becomes "XXXX XXXX XXXX XX59 04"), a card after a POS's mask or a number is masked, and a card's clear
// head beside its masked tail keeps no clear digit. Only digits (and X read as digits) and track data become
// 'X'. With `cutRunDigitsMin` not 0, `text` was cut at its column's width: the last part of its run reaching
// the end is masked whole when it holds that many digits. The copy keeps the length.
std::string MaskFreeText(const std::string& text, size_t cutRunDigitsMin = 0);
