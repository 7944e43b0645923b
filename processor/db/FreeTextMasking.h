// The start's one pass over the free text of a batch file's rows (TraceData, Memo, Address) written before
// card numbers in free text were masked before their cut: such rows keep a number in clear for good, since
// a row is never written again once it is closed. Database thread only, at its start, on a database it owns.
#pragma once

#include <string>

#include "foundation/db/kxCDatabase.h"
#include "processor/db/Layer.h"

class CLogWriter;

// The VERSION row whose presence says that the pass has run on the file. Its name changes with the pass's
// rule, so a file that an earlier rule passed is passed once more: "FREE_TEXT_MASKED" left runs cut behind a
// join and knew fewer joins; "FREE_TEXT_MASKED_2" counted joins in bytes (a join of a few multi-byte
// characters stayed in clear) and took a value shorter than its column for a cut one; "FREE_TEXT_MASKED_3"
// read an earlier rule's X as digits only in a value of its column's full width, an X beside a letter among
// them, and took a short word of another script for a join; "FREE_TEXT_MASKED_4" ended a POS's mask at its
// four digits before a card typed in groups of more than six digits, which it left in clear;
// "FREE_TEXT_MASKED_5" knew only the cards of the card-brand table, at a brand's own lengths, after a POS's
// mask, and left a card of another brand or with a digit left out in clear there, and a swipe's data and
// the cardholder's name.
inline constexpr char kFreeTextMaskedName[] = "FREE_TEXT_MASKED_6";
inline constexpr char kLogFreeTextMasked[] =
    "Batch database: the free text of earlier rows was masked: %d row(s) changed";
inline constexpr char kLogFreeTextNotMasked[] =
    "Batch database: the free text of earlier rows could not be masked: %s; tried again at the next start";

// A stored free text as the pass leaves it (MaskFreeText): track data masked; an earlier rule's 'X' read as
// the digits they were wherever no letter stands beside them (a lone 'X' is a letter); a POS's own mask ends
// at the four digits after its X unless a card begins there, so a number after it stays and a card after
// it, or a card's clear head beside its masked tail, keeps no clear digit but its last four. In a text of
// exactly `width` bytes, the width it was cut to, the run reaching the end was cut there: digits that may
// begin a card of any brand there (their first is not 0) are taken for one, and its last part is masked
// whole when it holds 7 or more digits. A shorter text was never cut: a date, a box number or a ticket number
// in it stays. A value the pass masked stays as it is when passed again.
std::string MaskStoredFreeText(const std::string& text, size_t width);

// Once per batch file: when `database` holds no VERSION row kFreeTextMaskedName, masks TraceData, Memo and
// Address of every BATCH row, open or closed (MaskStoredFreeText with the widths 50, 20 and 20), and writes
// that row, in one transaction; then empties the write-ahead log, so that the clear text does not outlive
// it there, and logs how many rows changed. A failure is logged and rolled back: the pass runs again at the
// next start. True when the file is masked (now or before).
bool MaskFreeTextOfEarlierRows(kxCDatabase& database, CLogWriter& log);
