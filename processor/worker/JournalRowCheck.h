// The check of a journal row read back (FlightJournal.h) before anything is built from it and sent: the file
// may have been damaged or edited since it was written, and a value the journal never writes would reach the
// processor as a wrong message (an amount of -500 sent as 0000-500, one of 23 digits cut to 99999999). Any
// thread.
#pragma once

#include <string>

#include "processor/worker/FlightJournal.h"
#include "processor/worker/Layer.h"

// "" when the row holds only what the journal writes; else the name of the first line that does not (a line
// of the Response text named "Response " and its name):
// - no line holds a field separator or any other control byte;
// - Type is an authorisation or a reversal; Kind a kind of the journal's (an authorisation's journaled, a
//   reversal's source any known kind) and a reversal's Target a kind a reversal takes back;
// - digits, of the widths the journal writes: Trace 4, BatchNo 9, Authorize and Purchase 1 to 8, Gratuity
//   and CashBack none or 1 to 8, Salt 1 to 19, Item 4 (a reversal's may be empty), and the Response's
//   Approved, when present, 1 to 8;
// - a reversal's RefNo (a text: the void request's, or the reversed item number) at most 16 characters;
// - eAccount upper-case hex, eExpiration upper-case hex or empty.
std::string JournalRowFault(const CJournalRow& row);
